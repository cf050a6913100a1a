// Remuxor: rewrites one recording as a Matroska file beside it and tells the backup window.
#include <iostream>

#include "converter/converter_main.h"

int main(int argc, char** argv) {
  return dvr::converter::ConverterMain(argc, argv, std::cerr, dvr::converter::ConverterOptions{});
}
