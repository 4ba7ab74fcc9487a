// kelvad: the media-gateway daemon.

#include "daemon/kelvad_main.h"

int main(int argc, char** argv) { return KelvadMain(argc, argv); }
