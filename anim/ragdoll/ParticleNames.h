#pragma once
// The 122 particle names through which every body rule of the rag-doll
// addresses its particles; a death folder's "particles.txt" must define
// each of them.

namespace ragdoll {

constexpr int kNamed = 122;

// The fixed names, in table order; index i of the named tables is this name.
inline constexpr const char* kParticleNames[kNamed] = {
    "glowa1", "glowa2", "glowa3", "glowa4", "glowa5", "glowa6", "glowa7", "glowa8", "miednica5", "miednica6",
    "L_tulow1", "L_tulow2", "L_tulow3", "L_tulow4", "L_miednica2", "L_miednica3", "L_poldupek1",
    "L_poldupek2", "L_poldupek3", "L_poldupek4", "L_poldupek5", "L_poldupek6", "L_udo1", "L_udo2", "L_udo3",
    "L_udo4", "L_udo5", "L_udo6", "L_udo8", "L_udo9", "L_kolano1", "L_kolano2", "L_kolano3", "L_kolano4",
    "L_kolano5", "L_kolano6", "L_lydka1", "L_lydka2", "L_lydka3", "L_lydka4", "L_lydka5", "L_lydka6",
    "L_lydka7", "L_lydka8", "P_tulow1", "P_tulow2", "P_tulow3", "P_tulow4", "P_miednica1", "P_miednica4",
    "P_poldupek1", "P_poldupek2", "P_poldupek3", "P_poldupek4", "P_poldupek5", "P_poldupek6", "P_udo1",
    "P_udo2", "P_udo3", "P_udo4", "P_udo5", "P_udo6", "P_udo8", "P_udo9", "P_kolano1", "P_kolano2",
    "P_kolano3", "P_kolano4", "P_kolano5", "P_kolano6", "P_lydka1", "P_lydka2", "P_lydka3", "P_lydka4",
    "P_lydka5", "P_lydka6", "P_lydka7", "P_lydka8", "L_ramie1", "L_ramie2", "L_ramie3", "L_ramie4",
    "L_ramie5", "L_ramie6", "L_ramie7", "L_ramie8", "L_lokiec1", "L_lokiec2", "L_lokiec3", "L_lokiec4",
    "L_lokiec5", "L_lokiec6", "L_przedramie1", "L_przedramie2", "L_przedramie3", "L_przedramie4",
    "L_przedramie5", "L_przedramie6", "L_przedramie7", "L_przedramie8", "P_ramie1", "P_ramie2", "P_ramie3",
    "P_ramie4", "P_ramie5", "P_ramie6", "P_ramie7", "P_ramie8", "P_lokiec1", "P_lokiec2", "P_lokiec3",
    "P_lokiec4", "P_lokiec5", "P_lokiec6", "P_przedramie1", "P_przedramie2", "P_przedramie3", "P_przedramie4",
    "P_przedramie5", "P_przedramie6", "P_przedramie7", "P_przedramie8",
};

// The index of a name of the table; compile-time only, so a misspelt name in
// a rule does not build.
consteval int N(const char* name) {
    auto same = [](const char* a, const char* b) {
        while (*a && *a == *b) ++a, ++b;
        return *a == *b;
    };
    for (int i = 0; i < kNamed; ++i)
        if (same(kParticleNames[i], name)) return i;
    throw "not a rag-doll particle name";
}

}  // namespace ragdoll
