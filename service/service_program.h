// The start-up service program's command line: "-i" installs the service, "-d" removes it, no
// argument serves; anything else does nothing. The options are case-sensitive.
#pragma once

namespace dvr::service {

int ServiceProgramMain(int argc, char** argv);

}  // namespace dvr::service
