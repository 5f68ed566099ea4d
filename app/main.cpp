// The program's entry: hands over to the engine's start-up at once.
int GameMain(int argc, char** argv);

int main(int argc, char** argv) { return GameMain(argc, argv); }
