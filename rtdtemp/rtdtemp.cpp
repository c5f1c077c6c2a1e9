// rtdtemp's start: the frame's screens with its texts, the reference points
// cleared for the run.
#include "rtdtemp/rtdtemp.h"
#include "rtdtemp/texts.h"

namespace adc8::rtdtemp {

Rtdtemp::Rtdtemp(Pc& pc) : ProgramFrame(pc, texts::program_texts) {}

int Rtdtemp::main() {
  for (int i = 0; i < channels; ++i) date.y1[i] = date.y2[i] = date.x1[i] = date.x2[i] = 0;
  return ProgramFrame::main();
}

int run(Pc& pc) {
  Rtdtemp program(pc);
  return program.main();
}

}  // namespace adc8::rtdtemp
