/*
 * Passes the command line to orvaneMain and returns its exit code.
 */
#include "daemon/OrvaneMain.h"

int main(int argc, char** argv) { return android::orvaneMain(argc, argv); }
