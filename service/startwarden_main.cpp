/*
 * Entry point: passes argc and argv to ServiceProgramMain and exits with its result.
 */
#include "service/service_program.h"

int main(int argc, char** argv) { return dvr::service::ServiceProgramMain(argc, argv); }
