/*
 * Hands the arguments to run_process and returns its exit code.
 */
#include "app/window/startup.h"

int main(int argc, char* argv[]) { return pelmio::run_process(argc, argv); }
