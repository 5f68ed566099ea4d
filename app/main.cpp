// The program's entry: installs the game layer into the engine, then hands over
// to the engine's start-up.
#include "game/GameStart.h"

int GameMain(int argc, char** argv);

int main(int argc, char** argv) {
    GameStart();
    const int rc = GameMain(argc, argv);
    GameStop();
    return rc;
}
