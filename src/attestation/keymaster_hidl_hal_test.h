// The key-attestation self-check: six cases against the platform keymaster,
// run in order on fresh fixtures, stopping at the first that fails.
//
// Threads: any IPC thread may call check_AttestationKey; one check runs at a
// time under a process-wide lock held for the whole run, and the calling
// thread waits for every keymaster call it makes (each bounded by the
// transport, kPeerReplyBoundUs). A call that comes while a check runs waits
// for that run and answers with its result.
#pragma once

#include "attestation/KeymasterHidlTest.h"

namespace android {
namespace hardware {
namespace keymaster {
namespace V3_0 {

// 1 when every case passed, 0 otherwise (and when there is no keymaster).
int check_AttestationKey();

// The cases, each on its own fixture: true when the case passed.
bool RsaAttestation(KeymasterHidlTest& test);
bool RsaAttestationRequiresAppId(KeymasterHidlTest& test);
bool EcAttestation(KeymasterHidlTest& test);
bool EcAttestationRequiresAttestationAppId(KeymasterHidlTest& test);
bool AesAttestation(KeymasterHidlTest& test);
bool HmacAttestation(KeymasterHidlTest& test);

}  // namespace V3_0
}  // namespace keymaster
}  // namespace hardware
}  // namespace android
