/*
 * The program's entry point hands argc and argv to RunRewindor.
 */
#include "player/app/rewindor_app.h"

int main(int argc, char** argv) { return dvr::player::RunRewindor(argc, argv); }
