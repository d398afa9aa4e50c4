/*
 * Hands the process over to hostMain and returns its exit status.
 */
#include "host_main.h"

int main(int argc, char** argv) {
    return tarvel::host::hostMain(argc, argv);
}
