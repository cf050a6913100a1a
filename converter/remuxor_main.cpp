// Remuxor: rewrites one recording as a Matroska file beside it and tells the backup window.
#include <iostream>

#include "converter/converter_main.h"
#include "converter/message_box.h"

int main(int argc, char** argv) {
  dvr::converter::ConverterOptions options;
  options.message_boxes = dvr::converter::MessageBoxesCanShow(dvr::converter::BoxEnvironment::OfProcess());
  return dvr::converter::ConverterMain(argc, argv, std::cerr, options);
}
