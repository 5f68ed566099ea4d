#pragma once
// The in-game console: a scroll-back that every subsystem prints to, an input
// line with history and Tab completion that runs commands and sets console
// variables, and the list of named float values (`ConsoleVar`) that mirrors
// what was set. Settings files ("vo.cfg", `exec`) run through the same
// dispatcher, `Console::Set`.
//
// There is one console. Its operations are static members working on that one
// instance, so `Console::Print("...")` works from anywhere, also from static
// constructors (the instance is made on first use). The renderer reads the
// state through the accessors at the end.
#include <cstdio>

#include "core/console/ConsoleHooks.h"

// One node of the console's variable list (newest first).
struct ConsoleVar {
    char name[128] = {};   // at most 127 characters; longer names are cut
    float value = 0.0f;
    int fromConfig = 0;    // 1 when the node was made by "vo.cfg"
    ConsoleVar* next = nullptr;
    ConsoleVar* prev = nullptr;
};

class Console {
public:
    static constexpr int kHistoryEntries = 64;  // entry 0 is the line being typed
    static constexpr int kScrollLines = 128;    // line 0 oldest, line 127 newest
    static constexpr int kLineSize = 80;        // 79 characters and the terminator
    static constexpr int kWrapWidth = 79;
    static constexpr int kMaxInput = 79;
    static constexpr int kVarNameSize = 128;
    static constexpr int kPrintBuffer = 256;    // the formatted Print2..PrintFloatText forms
    static constexpr int kMaxOverlayLines = kScrollLines;
    static constexpr int kOpenVariableCount = 69;  // values stored into the list by Open
    // The label drawn at the bottom right of the open console.
    static constexpr const char* kBuildLabel = " build 0.324, September 10, 2004.";

    Console();           // clears the buffers, 5 overlay lines, registers `quit`
    virtual ~Console();  // frees the variable nodes

    // The one console.
    static Console& Instance();
    // Back to the constructed state (variables freed, buffers cleared).
    static void Reset();

    // --- lifecycle and keys -------------------------------------------------
    static void Init();      // clears the input line (the background picture is the renderer's)
    static void Release();   // frees every console variable
    static void Open();      // releases the keyboard, stores 69 engine values in the list
    static void Close();     // acquires the keyboard again
    static bool IsOpen();
    static void OnKey(int virtualKey);
    static void Execute();   // runs the input line
    static void Complete();  // Tab completion of variable names
    static void CmdExec(const char* fileName);

    // --- printing -----------------------------------------------------------
    static void Print(const char* text);
    static void Print2(const char* a, const char* b);
    static void Print3(const char* a, const char* b, const char* c);
    static void Print4(const char* a, const char* b, const char* c, const char* d);
    static void PrintFloat(const char* text, float x);
    static void PrintInt(const char* text, int n);
    static void PrintFloatText(const char* a, float x, const char* b);

    // --- variables and settings files ---------------------------------------
    static void Set(const char* name, const char* value, int fromConfig);
    static void Exec(const char* fileName);
    // The body of Exec on an open text stream: every line through ExecLine.
    static void ExecStream(FILE* file, int fromConfig);
    // One settings line: trailing blanks removed, first word = name, the rest = value.
    static void ExecLine(const char* line, int fromConfig);
    static void SetVar(const char* name, float value, int fromConfig);
    static bool GetVar(const char* name, float& value);
    static bool GetVar(const char* name, float* value);  // null `value`: only whether it exists
    static ConsoleVar* FindVar(const char* name);
    static ConsoleVar* NewVar(const char* name, float value, int fromConfig);
    static void FreeVars();
    static ConsoleVar* FirstVar();  // head of the list (newest variable)
    static void UpdateSkyLightDirection();
    static void UpdateSkyShadowsDirection();

    // --- state for the renderer and the engine ------------------------------
    static const char* Line(int index);     // 0 oldest .. 127 newest; "" outside
    static const char* Input();
    static int Caret();
    static int OverlayLines();              // newest lines shown while closed, 0..128
    static const char* HistoryEntry(int index);  // 0..63; "" outside
    static int HistoryPos();

    // --- drawing (ConsoleRender.cpp) ----------------------------------------
    // Loads the background "misc\konsola.bmp" at the full screen width and
    // half its height and closes any loading block (the second half of Init;
    // RenderOpen loads the background itself when this has not run).
    static void InitDrawing();
    // Releases the background, the build label and any loading block (the
    // second half of Release).
    static void ReleaseDrawing();
    static void Render();         // RenderOpen when open, else RenderOverlay
    static void RenderOpen();     // background, 16 newest lines, input line, build label
    static void RenderOverlay();  // the newest `OverlayLines` lines, shadowed

    // --- the loading screen (ConsoleLoading.cpp) ----------------------------
    static void BeginLoadingBlock(const char* worldFile);
    static void AddLoadingTotal(int n);
    static void AdvanceLoading(int n);
    static void OnMeshLoaded();
    static void DrawLoadingScreen(int stage);
    static void DrawProgressBar();
    static void EndLoadingBlock();
    struct LoadingState {
        bool open = false;         // a loading block is open
        int total = 0, done = 0;   // the progress bar's expected and done steps
        int meshLines = 0, meshesDone = 0;
        int stage = -1;            // the stage last drawn (-1 after a block opens)
        int maxStage = 0;          // the highest stage shown in this block
        int screensDrawn = 0;      // loading screens drawn since the block opened
        const char* pictureName = "";  // the picture shown ("" = none loaded)
        bool pictureLoaded = false;
    };
    static LoadingState Loading();

private:
    void clear();
    ConsoleVar* pushVar(const char* name, float value, int fromConfig);
    void scrollUp();
    void insertChar(char c);

    char m_history[kHistoryEntries][kLineSize];
    int m_historyPos = 0;
    ConsoleVar* m_vars = nullptr;
    char m_lines[kScrollLines][kLineSize];
    char m_input[kLineSize];
    int m_caret = 0;
    int m_overlayLines = 5;
    unsigned char m_open = 0;
};

// `ConsolePrint`(text): Console::Print on the one console (sound and loader code).
void ConsolePrint(const char* text);
