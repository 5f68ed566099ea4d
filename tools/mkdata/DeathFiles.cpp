// The soldier's rag-doll files in "models\postacie\zolnierz\death\" (both
// uniforms share the folder): the 122 particles on the bones they surround,
// the sticks that hold each box and ring together and join them at the
// joints, and a few length limits that keep the limbs from flying apart.
#include <string>
#include <vector>

#include "anim/ragdoll/ParticleNames.h"
#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

using Names = std::vector<std::string>;

// rfind with position 0 tries only the start of the string, so a prefix found further inside a
// name does not count.
bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The bone a particle surrounds.
std::string BoneOf(const std::string& name) {
    // Head, torso and pelvis return before side is used, so miednica5 works without a prefix.
    // L_lydka3 becomes lydka3 with n = 3 and gives Bip01_L_Foot.
    const bool left = Starts(name, "L_"), right = Starts(name, "P_");
    const std::string side = left ? "Bip01_L_" : "Bip01_R_";
    const std::string base = left || right ? name.substr(2) : name;
    // Reads a single digit, so the name must not be empty and its number has to stay below 10.
    const int n = base.back() - '0';
    if (Starts(base, "glowa")) return "Bip01_Head";
    if (Starts(base, "tulow")) return "Bip01_Spine1";
    if (Starts(base, "miednica")) return "Bip01_Pelvis";
    if (Starts(base, "poldupek") || Starts(base, "udo")) return side + "Thigh";
    if (Starts(base, "kolano")) return side + "Calf";
    // Numbers 3 to 6 go to the foot; 1, 2, 7 and 8 stay on the calf, the same four that
    // DistanceFile ties to the knee.
    if (Starts(base, "lydka")) return side + (n >= 3 && n <= 6 ? "Foot" : "Calf");
    if (Starts(base, "ramie")) return side + "UpperArm";
    if (Starts(base, "lokiec")) return side + "Forearm";
    // A name matched by no test above also ends here, so a new body part needs its own line before
    // this one.
    return side + (n <= 4 ? "Hand" : "Forearm");  // przedramie
}

Names Numbered(const std::string& stem, std::initializer_list<int> numbers) {
    Names r;
    for (int i : numbers) r.push_back(stem + std::to_string(i));
    return r;
}

struct Sticks {
    std::string text;
    void Pair(const std::string& a, const std::string& b) { text += a + " " + b + " 0 0 0 0 0 -\r\n"; }
    // j starts after i, so each pair is written once and no particle is tied to itself: eight
    // names give 28 lines.
    void Within(const Names& box) {
        for (size_t i = 0; i < box.size(); ++i)
            for (size_t j = i + 1; j < box.size(); ++j) Pair(box[i], box[j]);
    }
    // One line for each pairing across the lists, 6 x 8 = 48 for a knee. The lists must share no
    // name, or a particle would be tied to itself.
    void Between(const Names& a, const Names& b) {
        for (const std::string& x : a)
            for (const std::string& y : b) Pair(x, y);
    }
};

Names Join(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string DistanceFile() {
    Sticks s;
    const Names head = Numbered("glowa", {1, 2, 3, 4, 5, 6, 7, 8});
    // Both halves form one set, so sticks also cross the middle: 28 pairs instead of 6 within each
    // half.
    const Names torso = Join(Numbered("L_tulow", {1, 2, 3, 4}), Numbered("P_tulow", {1, 2, 3, 4}));
    const Names pelvis = {"miednica5", "miednica6", "L_miednica2", "L_miednica3", "P_miednica1", "P_miednica4"};
    s.Within(head);
    s.Within(torso);
    s.Within(pelvis);
    for (const char* side : {"L_", "P_"}) {
        const std::string x = side;
        s.Within(Numbered(x + "udo", {1, 2, 3, 4, 5, 6, 8, 9}));
        s.Within(Numbered(x + "lydka", {1, 2, 3, 4, 5, 6, 7, 8}));
        s.Within(Numbered(x + "ramie", {1, 2, 3, 4, 5, 6, 7, 8}));
        s.Within(Numbered(x + "przedramie", {1, 2, 3, 4, 5, 6, 7, 8}));
    }
    for (const char* side : {"L_", "P_"}) {
        const std::string x = side;
        const bool left = x == "L_";
        const Names buttock = Numbered(x + "poldupek", {1, 2, 3, 4, 5, 6});
        const Names knee = Numbered(x + "kolano", {1, 2, 3, 4, 5, 6});
        const Names elbow = Numbered(x + "lokiec", {1, 2, 3, 4, 5, 6});
        s.Within(buttock);
        s.Within(knee);
        s.Within(elbow);
        // Each joint particle to the rings on both sides of its joint.
        const Names hipRing = left ? Names{"L_miednica2", "L_miednica3", "miednica5", "miednica6"}
                                   : Names{"P_miednica1", "P_miednica4", "miednica5", "miednica6"};
        s.Between(buttock, Join(hipRing, Numbered(x + "udo", {5, 6, 8, 9})));
        s.Between(knee, Join(Numbered(x + "udo", {1, 2, 3, 4}), Numbered(x + "lydka", {1, 2, 7, 8})));
        // ramie 2, 3, 6, 7 meet the elbow, which leaves 1, 4, 5, 8 for the shoulder; przedramie 5
        // to 8 are those BoneOf puts on the forearm.
        s.Between(elbow, Join(Numbered(x + "ramie", {2, 3, 6, 7}), Numbered(x + "przedramie", {5, 6, 7, 8})));
        // The shoulder ring to its side of the torso.
        s.Between(Numbered(x + "ramie", {1, 4, 5, 8}), Numbered(x + "tulow", {1, 2, 3, 4}));
    }
    s.Between({"L_tulow1", "L_tulow4", "P_tulow1", "P_tulow4"}, pelvis);
    s.Between(Numbered("glowa", {1, 2, 3, 4}), {"L_tulow2", "L_tulow3", "P_tulow2", "P_tulow3"});
    return s.text;
}

std::string SelfCollisionFile() {
    struct Limit {
        // margin is kept as text, so 2.5 reaches the file exactly as typed.
        const char *a, *b, *margin;
    };
    const Limit limits[] = {
        {"L_przedramie2", "L_ramie1", "2"}, {"L_przedramie4", "L_ramie5", "3"},
        {"P_przedramie2", "P_ramie1", "2"}, {"P_przedramie4", "P_ramie5", "3"},
        {"L_lydka3", "L_udo9", "2.5"},      {"L_lydka6", "L_udo5", "2"},
        {"P_lydka3", "P_udo9", "2.5"},      {"P_lydka6", "P_udo5", "2"},
        {"glowa5", "miednica5", "3"},       {"glowa8", "miednica6", "2"},
    };
    std::string text;
    for (const Limit& l : limits)
        text += std::string(l.a) + " " + l.b + " 0 0 " + l.a + " " + l.b + " " + l.margin + "\r\n";
    return text;
}

}  // namespace

void MakeDeathFiles() {
    std::string particles;
    // One line per table entry, in table order. BoneOf and the lists in the other two files spell
    // these names by hand, so a rename in the table must be repeated there.
    for (const char* name : ragdoll::kParticleNames) particles += std::string(name) + " " + BoneOf(name) + " 0 1 -\r\n";
    const std::string dir = "models\\postacie\\zolnierz\\death\\";
    WriteOut(dir + "particles.txt", particles);
    WriteOut(dir + "distance_constraints.txt", DistanceFile());
    WriteOut(dir + "selfcollision_constraints.txt", SelfCollisionFile());
}

}  // namespace mkdata
