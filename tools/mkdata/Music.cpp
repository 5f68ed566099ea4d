// The sample music: "music\courtyard.ogg", a 3-s stereo tune at 44100 Hz.
#include "tools/mkdata/MkData.h"
#include "tools/mkdata/VorbisTune.h"

namespace mkdata {

void MakeMusic() { WriteOut("music\\courtyard.ogg", EncodeTune(TuneDesc{})); }

}  // namespace mkdata
