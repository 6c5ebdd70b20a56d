// The socket road of loop mounting: the request as a command line on the
// volume daemon's socket "vold", then the wait for its final reply. Each
// request opens its own connection and closes it before returning; nothing
// is kept. Runs on the thread of the request and blocks it.
#pragma once

#include <stdint.h>

#include <string>

// The volume daemon's socket in the reserved namespace.
constexpr char kVoldSocketName[] = "vold";
// Connection attempts, one second apart on the board's clock.
constexpr int kVoldConnectAttempts = 4;
// One wait for the socket to turn readable (writable, for the command), and
// the bound on the whole wait for a final reply: a daemon that never answers
// must not hold the request's thread for good.
constexpr uint64_t kVoldWaitUs = 10 * 1000000ULL;
constexpr uint64_t kVoldReplyBoundUs = 60 * 1000000ULL;
// What do_monitor returns when the daemon closed the connection (ECONNRESET).
constexpr int kVoldLostConnection = 104;

// Sends the command of argv[1..argc-1] (argv[0] is the client's name). -1
// when the socket cannot be reached, otherwise 0; the reply's code is not
// returned.
int vdc_loop(int argc, const char* const* argv);

// Waits for the daemon's messages and logs them. With stopAfterCmd set,
// returns 0 at the first final code; ETIMEDOUT once kVoldReplyBoundUs has
// passed without one. kVoldLostConnection when the daemon closed the
// connection; the error number of a failed read or wait.
int do_monitor(int sock, int stopAfterCmd);

// The request as the binder front end makes it: isMount 1 mounts the path,
// any other value unmounts (the path is then not sent). A path holding a
// zero byte is refused before anything is sent: the daemon would see it cut.
void vdcLoopMountUnmount(int isMount, const std::string& path);
