#pragma once
// The whole daemon behind main(), so that a build with extra slot kinds
// (static factories of its own) runs the same start-up and teardown.

int KelvadMain(int argc, char** argv);
