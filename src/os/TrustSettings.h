// The daemon's own trust settings: what widens what it reaches or trusts,
// read from one root-owned file (os/TrustedFile.h), never from a property a
// client could set. The platform's file is kTrustSettingsPath, below the
// sysroot; where it is absent, the package's own file stands in (installed
// with its other settings: "/etc/orvane/orvaned.conf" from the Debian
// package), a host path that no sysroot moves (the paths it names are the
// platform's all the same):
//
//   # /vendor/etc/orvane/orvaned.conf
//   attr_allow = /vendor/etc/pq, /data/vendor/pq
//   pq_engine = /vendor/lib64/libpq_engine.so
//   attestation_roots = /vendor/etc/orvane/other_roots.pem
//   reserved_uids = 0, 1000
//
// attr_allow: absolute paths (directories or files) that the attribute-file
// requests may reach besides "/sys/"; pq_engine: the platform's
// picture-quality engine library; attestation_roots: another trust-anchor
// file; reserved_uids: the accounts that share the connection reserve and
// skip the per-uid cap. Blank lines and lines beginning with "#" are
// skipped, each setting appears at most once, lists are comma-separated.
// A file that breaks a rule, or is not protected, is refused whole: the
// daemon then runs on the defaults, with one error line.
//
// Stateless: any thread may call in. The file is read at each load, so a
// change takes effect at the next request that needs it.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <iterator>
#include <string>
#include <vector>

namespace os {

constexpr char kTrustSettingsPath[] = "/vendor/etc/orvane/orvaned.conf";
// A settings file is a few lines.
constexpr size_t kMaxTrustSettingsSize = 16384;
constexpr size_t kMaxReservedUids = 16;
// Root and the platform's system account (Android's AID_SYSTEM).
constexpr uid_t kDefaultReservedUids[] = {0, 1000};

struct TrustSettings {
    std::vector<std::string> attrAllow;  // nothing beyond "/sys/"
    std::string pqEngine;                // empty: the reference engine
    std::string attestationRoots;        // empty: the default trust-anchor file
    std::vector<uid_t> reservedUids{std::begin(kDefaultReservedUids), std::end(kDefaultReservedUids)};

    // The settings of kTrustSettingsPath, or of the package's file when
    // there is no such file; the defaults when neither is there, and (with
    // one error line) when the file read is refused.
    static TrustSettings load();
    // The same with another host file in the package's place (the tests
    // keep theirs in a tree of their own).
    static TrustSettings load(const char* packagePath);
};

// Parses a settings text into *settings (left as it was on refusal); false,
// with *why naming the line and the rule, when the text is refused.
bool parseTrustSettings(const char* text, size_t size, TrustSettings* settings, std::string* why);

}  // namespace os
