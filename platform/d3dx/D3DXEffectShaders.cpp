// Translation of vertex-shader (vs.1.1) and pixel-shader (ps.1.0 to ps.1.4)
// assembly into GLSL 3.30. Each instruction becomes one GLSL statement on
// vec4 registers; write masks, swizzles, source and instruction modifiers and
// the value ranges of the pixel-shader registers are kept.
#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/d3dx/D3DXEffectInternal.h"

namespace d3dxfx {

namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char above 127
// can hold.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A blank string gives "", since a reaches b before the second loop starts. Carriage returns count
// as space, so text with CR LF line ends parses the same.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Splits the assembly into instructions: one a line, comments ("//" or ";")
// removed; each kept with its line number.
struct Instr {
    // 1-based in the given text, with blank and comment lines counted, so a message points at the
    // line as written.
    int line;
    // In lower case, with instruction modifiers still attached, as in "mul_x2_sat".
    std::string op;
    // Trimmed operands in written order, destination first. Their case is kept, so the code that
    // reads them lowers it.
    std::vector<std::string> args;
};

// The first word of a line is the op, and the remainder is split at commas: "add r0.xy, v0, c4"
// gives op "add" and args "r0.xy", "v0", "c4". Spaces inside an operand survive, so "c[a0.x + 4]"
// stays in one piece. Text without instructions gives an empty vector, which both translators test
// before they look at element 0.
std::vector<Instr> SplitLines(const std::string& text) {
    std::vector<Instr> out;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        size_t cut = raw.find("//");
        if (cut != std::string::npos) raw.resize(cut);
        cut = raw.find(';');
        if (cut != std::string::npos) raw.resize(cut);
        std::string s = Trim(raw);
        if (s.empty()) continue;
        if (s[0] == '+') s = Trim(s.substr(1));  // co-issued: runs in order all the same
        size_t sp = 0;
        while (sp < s.size() && !std::isspace(static_cast<unsigned char>(s[sp]))) ++sp;
        Instr ins{line, Lower(s.substr(0, sp)), {}};
        std::string rest = s.substr(sp);
        std::string cur;
        for (char c : rest) {
            if (c == ',') {
                ins.args.push_back(Trim(cur));
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        // The last operand has no comma behind it. A trailing comma still adds an empty operand,
        // so "mov r0," has the right count but is then refused as a bad source register.
        if (!Trim(cur).empty() || !ins.args.empty()) ins.args.push_back(Trim(cur));
        out.push_back(std::move(ins));
    }
    return out;
}

// Expects op in lower case, as SplitLines leaves it. The major number goes into the high byte and
// the minor into the low one, so "ps.1.4" gives 0x0104 and versions compare as plain numbers. On
// failure version is left alone.
bool ParseVersion(const std::string& op, const char* kind, pgfx::DWORD& version) {
    // "vs.1.1", "ps.1.4"
    const std::string k = std::string(kind) + ".";
    if (op.compare(0, k.size(), k) != 0) return false;
    const std::string rest = op.substr(k.size());
    if (rest.size() != 3 || rest[1] != '.' || !std::isdigit(static_cast<unsigned char>(rest[0])) ||
        !std::isdigit(static_cast<unsigned char>(rest[2])))
        return false;
    version = pgfx::DWORD(((rest[0] - '0') << 8) | (rest[2] - '0'));
    return true;
}

// The digits must run from `from` to the end of the string: "r12" read from 1 gives 12, while
// "r1x" and a bare "r" fail. After a failure n may hold a partial value, so use it only when the
// result is true.
bool ReadIndex(const std::string& s, size_t from, int& n) {
    if (from >= s.size()) return false;
    n = 0;
    for (size_t i = from; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        n = n * 10 + (s[i] - '0');
        // Stops long before the int could overflow on a long run of digits. The real register
        // limits are lower and are tested by the callers.
        if (n > 1000) return false;
    }
    return true;
}

// A swizzle or mask in GLSL letters, from "xyzw" or "rgba" letters.
bool Letters(const std::string& in, std::string& out) {
    out.clear();
    for (char c : in) {
        switch (std::tolower(static_cast<unsigned char>(c))) {
            case 'x':
            case 'r': out.push_back('x'); break;
            case 'y':
            case 'g': out.push_back('y'); break;
            case 'z':
            case 'b': out.push_back('z'); break;
            case 'w':
            case 'a': out.push_back('w'); break;
            default: return false;
        }
    }
    // Order and repeats are not tested here because a swizzle may be "xxyy" or "wzyx". VsDest adds
    // the stricter test for write masks.
    return !out.empty() && out.size() <= 4;
}

// Repeats the last letter up to four: "x" becomes "xxxx" and "xy" becomes "xyyy". The string must
// not be empty, because back() is read; a successful Letters call ensures that.
std::string FullSwizzle(const std::string& s) {
    std::string r = s;
    while (r.size() < 4) r.push_back(s.back());
    return r;
}

using Defs = std::vector<std::pair<int, std::string>>;

// A "def cN, x, y, z, w" instruction: N below `count` into n, the value as a
// GLSL vec4 into value. Returns the error, or nullptr when it is good.
const char* ParseDef(const Instr& ins, int count, int& n, std::string& value) {
    n = 0;
    const std::string c = Lower(ins.args.empty() ? "" : ins.args[0]);
    // Five operands are the register and its four components. Here count is 96 for vertex shaders
    // and 8 for pixel shaders, matching the size of the c[] uniform each one declares.
    if (ins.args.size() != 5 || c.empty() || c[0] != 'c' || !ReadIndex(c, 1, n) || n >= count)
        return "bad constant definition";
    value = "vec4(";
    for (int k = 1; k <= 4; ++k) {
        char* end = nullptr;
        const double d = std::strtod(ins.args[k].c_str(), &end);
        // strtod must have used up the whole operand, so "1.0f" or "2x" is refused, as is an empty
        // operand, for which strtod reports no error by itself.
        if (!end || *end || ins.args[k].empty()) return "bad number";
        // Finite and within float range (NaN fails the comparison).
        if (!(d >= -double(FLT_MAX) && d <= double(FLT_MAX))) return "number out of range";
        // to_string always writes a decimal point, so an operand "1" becomes 1.000000 and GLSL
        // sees a float literal.
        value += std::to_string(d) + (k < 4 ? ", " : ")");
    }
    return nullptr;
}

// Declares the constants the shader defines and writes the body with its
// reads of those registers pointed at them (they override the registers).
void WriteBodyWithDefs(std::ostringstream& g, const Defs& defs, std::string b) {
    // The constants become locals of main, so they must be written before the body that reads
    // them.
    for (const auto& d : defs) g << "    vec4 def_c" << d.first << " = " << d.second << ";\n";
    for (const auto& d : defs) {
        // The closing bracket is part of the search text, which keeps c[1] from matching inside
        // c[10].
        const std::string from = "c[" + std::to_string(d.first) + "]";
        const std::string to = "def_c" + std::to_string(d.first);
        // The search resumes behind the inserted name, so replaced text is not scanned again.
        for (size_t at = b.find(from); at != std::string::npos; at = b.find(from, at + to.size()))
            b.replace(at, from.size(), to);
    }
    g << b;
}

// ---- vertex shaders ------------------------------------------------------------

struct VsContext {
    std::string error;
    bool usesA0 = false;
};

// A register name as GLSL (vec4 or element of c[]); `scalarAddress` true for a0.
bool VsRegister(const std::string& reg, bool dest, std::string& out, VsContext& ctx) {
    // Returns false both for an unknown name and for a register used in the wrong direction:
    // outputs and a0 are destinations only, v and c are sources only, and r0 to r11 serve as both.
    // The `dest ? (out = ..., true) : false` form sets out only when the use is allowed.
    const std::string r = Lower(reg);
    int n = 0;
    if (r == "opos") return dest ? (out = "oPos", true) : false;
    if (r == "ofog") return dest ? (out = "oFog", true) : false;
    if (r == "opts") return dest ? (out = "oPts", true) : false;
    if (r.size() >= 3 && r[0] == 'o' && r[1] == 'd' && ReadIndex(r, 2, n) && n < 2)
        return dest ? (out = "oD" + std::to_string(n), true) : false;
    if (r.size() >= 3 && r[0] == 'o' && r[1] == 't' && ReadIndex(r, 2, n) && n < 8)
        return dest ? (out = "oT" + std::to_string(n), true) : false;
    if (r[0] == 'r' && ReadIndex(r, 1, n) && n < 12) return out = "r" + std::to_string(n), true;
    if (r[0] == 'v' && ReadIndex(r, 1, n) && n < 16) return dest ? false : (out = "v" + std::to_string(n), true);
    if (r == "a0") return dest ? (out = "a0", true) : false;
    if (r[0] == 'c' && !dest) {
        if (ReadIndex(r, 1, n) && n < 96) return out = "c[" + std::to_string(n) + "]", true;
        // c[n], c[a0.x], c[a0.x + n]
        if (r.size() > 3 && r[1] == '[' && r.back() == ']') {
            // Spaces go first, so "c[a0.x + 4]" and "c[a0.x+4]" take the same path.
            std::string inside;
            for (char ch : r.substr(2, r.size() - 3))
                if (!std::isspace(static_cast<unsigned char>(ch))) inside.push_back(ch);
            if (ReadIndex(inside, 0, n) && n < 96) return out = "c[" + std::to_string(n) + "]", true;
            // The offset must be a plain number from 0 to 95 after a '+'. With nothing after a0.x,
            // off stays 0.
            if (inside.compare(0, 4, "a0.x") == 0) {
                int off = 0;
                if (inside.size() > 4) {
                    if (inside[4] != '+' || !ReadIndex(inside, 5, off) || off >= 96) return false;
                }
                ctx.usesA0 = true;
                // The value of a0 is known only when the shader runs, so the range test moves into
                // the GLSL: c[a0.x + 4] becomes c[clamp(a0 + 4, 0, 95)], and an address outside
                // the array reads its first or last constant.
                out = "c[clamp(a0 + " + std::to_string(off) + ", 0, 95)]";
                return true;
            }
        }
    }
    return false;
}

// A source operand: optional '-', register, optional swizzle.
bool VsSource(const std::string& arg, std::string& out, VsContext& ctx, std::string* scalar = nullptr) {
    // Builds a parenthesised vec4 expression: "-c3.x" becomes "(-c[3].xxxx)". The outer
    // parentheses let the caller append ".xyz" or ".w" directly and keep the minus sign bound to
    // this operand.
    std::string s = Trim(arg);
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s = Trim(s.substr(1));
    }
    std::string reg = s, sw = "xyzw";
    const size_t close = s.rfind(']');
    const size_t dot = s.rfind('.');
    // A dot inside the brackets belongs to a0.x and is not a swizzle. In "c[a0.x + 4]" the last
    // dot lies before ']' and the operand stays whole; in "c[a0.x + 4].w" it lies behind it and
    // splits off "w".
    if (dot != std::string::npos && (close == std::string::npos || dot > close)) {
        reg = s.substr(0, dot);
        if (!Letters(s.substr(dot + 1), sw)) return false;
        sw = FullSwizzle(sw);
    }
    std::string r;
    if (!VsRegister(reg, false, r, ctx)) return false;
    out = (neg ? "(-" : "(") + r + "." + sw + ")";
    // The scalar of single-value instructions: the replicated component, else w.
    if (scalar) *scalar = (neg ? "(-" : "(") + r + "." + (sw == "xyzw" ? std::string("w") : sw.substr(0, 1)) + ")";
    return true;
}

// Separates "r0.xz" into register and mask. Without a dot the mask is "xyzw", so callers can
// append it to both sides of an assignment in every case.
bool VsDest(const std::string& arg, std::string& reg, std::string& mask, VsContext& ctx) {
    std::string s = Trim(arg);
    mask = "xyzw";
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        if (!Letters(s.substr(dot + 1), mask)) return false;
        // A mask lists components in order, each once.
        const std::string order = "xyzw";
        size_t last = 0;
        for (size_t i = 0; i < mask.size(); ++i) {
            const size_t at = order.find(mask[i]);
            // Positions in "xyzw" must rise: "xz" gives 0 then 2 and passes, "zx" and "xx" fail.
            // GLSL also forbids a repeated component on the left side of an assignment.
            if (i > 0 && at <= last) return false;
            last = at;
        }
        s = s.substr(0, dot);
    }
    return VsRegister(s, true, reg, ctx);
}

}  // namespace

// Works in two stages: the loop turns each instruction into a statement in `body`, then the full
// source is put together around it. The body has to be finished first, because the declarations in
// main depend on which input registers it reads. glsl is assigned only at the end, so a failed
// call leaves it as it was.
bool TranslateVertexShader(const std::string& text, const std::vector<DeclElement>& decl, std::string& glsl,
                           pgfx::DWORD& version, std::string& error, int& line) {
    const std::vector<Instr> code = SplitLines(text);
    line = code.empty() ? 1 : code[0].line;
    if (code.empty() || !ParseVersion(code[0].op, "vs", version) || version > 0x0101) {
        error = "expected vs.1.0 or vs.1.1";
        return false;
    }
    VsContext ctx;
    std::ostringstream body;
    Defs defs;
    // Returns false so that an error path can report and leave in one statement. The op is added
    // in brackets, as in "unknown instruction (foo)".
    auto fail = [&](const Instr& ins, const std::string& why) {
        line = ins.line;
        error = why + " (" + ins.op + ")";
        return false;
    };
    for (size_t i = 1; i < code.size(); ++i) {
        const Instr& ins = code[i];
        const std::string& op = ins.op;
        if (op == "nop") continue;
        if (op == "def") {
            int n = 0;
            std::string v;
            if (const char* why = ParseDef(ins, 96, n, v)) return fail(ins, why);
            defs.emplace_back(n, v);
            continue;
        }
        struct Shape {
            const char* name;
            int sources;
        };
        // The count leaves out the destination, hence the test for sources + 1 operands below.
        static const Shape kShapes[] = {
            {"mov", 1}, {"add", 2}, {"sub", 2}, {"mul", 2}, {"mad", 3}, {"dp3", 2}, {"dp4", 2},
            {"rcp", 1}, {"rsq", 1}, {"min", 2}, {"max", 2}, {"slt", 2}, {"sge", 2}, {"exp", 1},
            {"expp", 1}, {"log", 1}, {"logp", 1}, {"lit", 1}, {"dst", 2}, {"frc", 1}, {"m4x4", 2},
            {"m4x3", 2}, {"m3x4", 2}, {"m3x3", 2}, {"m3x2", 2},
        };
        int sources = -1;
        for (const Shape& sh : kShapes)
            if (op == sh.name) sources = sh.sources;
        if (sources < 0) return fail(ins, "unknown instruction");
        if (int(ins.args.size()) != sources + 1) return fail(ins, "wrong number of operands");
        std::string dreg, mask;
        if (!VsDest(ins.args[0], dreg, mask, ctx)) return fail(ins, "bad destination register");
        // s holds whole vec4 operands; sc holds the single component that rcp, rsq, exp and log
        // work on.
        std::string s[3], sc[3];
        // Matrix instructions name a constant row as their second source.
        const bool matrix = op[0] == 'm' && op.size() == 4 && op[2] == 'x';
        for (int k = 0; k < sources; ++k) {
            // The second operand of a matrix instruction stands for several registers in a row, so
            // it is parsed in the matrix branch instead.
            if (matrix && k == 1) continue;
            if (!VsSource(ins.args[k + 1], s[k], ctx, &sc[k])) return fail(ins, "bad source register");
        }
        std::string expr;
        if (matrix) {
            // The op's digits give the size: m4x3 means three dot products of four components
            // each.
            const int cols = op[1] - '0', rows = op[3] - '0';
            std::string base = Trim(ins.args[2]);
            int n = 0;
            const std::string lb = Lower(base);
            // The base has to be a plain cN, since ReadIndex refuses a swizzle or brackets. All
            // rows must fit into c[96]: m4x4 may start at c92 at the latest, because 92 + 4 = 96.
            if (lb.size() < 2 || lb[0] != 'c' || !ReadIndex(lb, 1, n) || n + rows > 96)
                return fail(ins, "matrix rows must be constants");
            std::string parts[4] = {"0.0", "0.0", "0.0", "0.0"};
            for (int rr = 0; rr < rows; ++rr) {
                const std::string row = "c[" + std::to_string(n + rr) + "]";
                // One row gives one result component: "m4x3 r0, v0, c8" puts the dots with c[8],
                // c[9] and c[10] into x, y and z.
                parts[rr] = cols == 4 ? "dot(" + s[0] + ", " + row + ")"
                                      : "dot(" + s[0] + ".xyz, " + row + ".xyz)";
            }
            // All the dots sit in one expression, so "m4x4 r0, r0, c0" reads the old r0
            // throughout; a statement for each row would overwrite components still needed.
            expr = "vec4(" + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + parts[3] + ")";
            // Only the rows the instruction writes.
            const std::string written = std::string("xyzw").substr(0, size_t(rows));
            std::string m2;
            for (char c : mask)
                if (written.find(c) != std::string::npos) m2.push_back(c);
            mask = m2.empty() ? written : m2;
        } else if (op == "mov") expr = s[0];
        else if (op == "add") expr = s[0] + " + " + s[1];
        else if (op == "sub") expr = s[0] + " - " + s[1];
        else if (op == "mul") expr = s[0] + " * " + s[1];
        else if (op == "mad") expr = s[0] + " * " + s[1] + " + " + s[2];
        else if (op == "dp3") expr = "vec4(dot(" + s[0] + ".xyz, " + s[1] + ".xyz))";
        else if (op == "dp4") expr = "vec4(dot(" + s[0] + ", " + s[1] + "))";
        else if (op == "rcp") expr = "vec4(dx_rcp(" + sc[0] + "))";
        else if (op == "rsq") expr = "vec4(dx_rsq(" + sc[0] + "))";
        else if (op == "min") expr = "min(" + s[0] + ", " + s[1] + ")";
        else if (op == "max") expr = "max(" + s[0] + ", " + s[1] + ")";
        else if (op == "slt") expr = "vec4(lessThan(" + s[0] + ", " + s[1] + "))";
        else if (op == "sge") expr = "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))";
        else if (op == "exp" || op == "expp") expr = "vec4(exp2(" + sc[0] + "))";
        else if (op == "log" || op == "logp") expr = "vec4(dx_log(" + sc[0] + "))";
        else if (op == "lit") expr = "dx_lit(" + s[0] + ")";
        else if (op == "dst") expr = "vec4(1.0, " + s[0] + ".y * " + s[1] + ".y, " + s[0] + ".z, " + s[1] + ".w)";
        else if (op == "frc") expr = "fract(" + s[0] + ")";
        // a0 is an int in the GLSL, so it cannot go through the general vec4 assignment below.
        // Rounding is downwards: 2.7 gives 2 and -0.5 gives -1. The mask has to be written out, as
        // "mov a0" alone has mask "xyzw".
        if (dreg == "a0") {
            if (op != "mov" || mask != "x") return fail(ins, "a0 takes mov to its x");
            body << "    a0 = int(floor((" << expr << ").x));\n";
            ctx.usesA0 = true;
            continue;
        }
        // The mask stands on both sides so that the component counts agree: "add r0.xy, r1, c4"
        // becomes r0.xy = ((r1.xyzw) + (c[4].xyzw)).xy. The right side is evaluated in full before
        // the write, so a register may be both source and destination.
        body << "    " << dreg << "." << mask << " = (" << expr << ")." << mask << ";\n";
    }

    std::ostringstream g;
    g << "#version 330 core\n";
    // The register number is the attribute location, which is how D3DXShaderInput::reg finds its
    // input.
    for (const DeclElement& e : decl) g << "layout(location = " << e.reg << ") in vec4 v" << e.reg << ";\n";
    g << "uniform vec4 c[96];\nuniform float dx_flipY;\n";
    g << "out vec4 dx_D0;\nout vec4 dx_D1;\n";
    for (int t = 0; t < 8; ++t) g << "out vec4 dx_T" << t << ";\n";
    // Helpers the body calls by name. The abs calls let rsq and log take negative input, which
    // inversesqrt and log2 leave undefined. dx_lit expects the diffuse dot in x, the specular dot
    // in y and the power in w: x = 0.5, y = 0.5, w = 2 gives (1, 0.5, 0.25, 1), and with x at or
    // below 0 the third component is 0.
    g << "float dx_rcp(float x) { return x == 1.0 ? 1.0 : 1.0 / x; }\n"
         "float dx_rsq(float x) { return x == 1.0 ? 1.0 : inversesqrt(abs(x)); }\n"
         "float dx_log(float x) { return log2(abs(x)); }\n"
         "vec4 dx_lit(vec4 s) {\n"
         "    float d = max(s.x, 0.0);\n"
         "    float p = clamp(s.w, -128.0, 128.0);\n"
         "    return vec4(1.0, d, s.x > 0.0 ? pow(max(s.y, 0.0), p) : 0.0, 1.0);\n"
         "}\n";
    g << "void main() {\n";
    // Input registers the declaration does not name read as (0, 0, 0, 1).
    for (int v = 0; v < 16; ++v) {
        bool declared = false;
        for (const DeclElement& e : decl) declared = declared || e.reg == v;
        // VsSource writes a dot straight after the register name, so searching for "v1." finds v1
        // but not v11. Registers that are not read get no declaration.
        if (!declared && body.str().find("v" + std::to_string(v) + ".") != std::string::npos)
            g << "    vec4 v" << v << " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    // GLSL locals start out undefined, so the registers are given values here; a shader that skips
    // an output then still yields a fixed result, such as white for oD0 and black for oD1.
    g << "    vec4 r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11;\n"
         "    r0 = r1 = r2 = r3 = r4 = r5 = r6 = r7 = r8 = r9 = r10 = r11 = vec4(0.0);\n"
         "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(0.0), oPts = vec4(0.0);\n"
         "    vec4 oD0 = vec4(1.0), oD1 = vec4(0.0);\n"
         "    vec4 oT0, oT1, oT2, oT3, oT4, oT5, oT6, oT7;\n"
         "    oT0 = oT1 = oT2 = oT3 = oT4 = oT5 = oT6 = oT7 = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "    int a0 = 0;\n";
    // Has to follow the register declarations, since the body uses them.
    WriteBodyWithDefs(g, defs, body.str());
    // Colours are limited to 0 to 1 before interpolation, while the texture coordinates below pass
    // through unchanged.
    g << "    dx_D0 = clamp(oD0, 0.0, 1.0);\n    dx_D1 = clamp(oD1, 0.0, 1.0);\n";
    for (int t = 0; t < 8; ++t) g << "    dx_T" << t << " = oT" << t << ";\n";
    // Device clip space (z from 0 to w) to GL's (z from -w to w).
    g << "    gl_Position = vec4(oPos.x, oPos.y * dx_flipY, 2.0 * oPos.z - oPos.w, oPos.w);\n";
    g << "}\n";
    glsl = g.str();
    return true;
}

// ---- pixel shaders ------------------------------------------------------------------

namespace {

struct PsContext {
    // Decides which registers exist, so it must be set before the first operand is parsed.
    pgfx::DWORD version = 0;
    bool phase2 = false;  // ps.1.4 after "phase"
};

// Registers are one letter and a number, and the range depends on the version: r0 and r1 before
// ps.1.4, r0 to r5 from it on. t0 to t3 can be read and written before ps.1.4. Constants and the
// interpolated colours v0 and v1, read as dx_D0 and dx_D1, are sources only.
bool PsRegister(const std::string& reg, bool dest, std::string& out, const PsContext& ctx) {
    const std::string r = Lower(reg);
    int n = 0;
    const bool v14 = ctx.version >= 0x0104;
    if (r.size() < 2 || !ReadIndex(r, 1, n)) return false;
    switch (r[0]) {
        case 'r':
            if (n >= (v14 ? 6 : 2)) return false;
            out = "r" + std::to_string(n);
            return true;
        case 't':
            if (v14) return false;  // ps.1.4 reads texture coordinates only through texld / texcrd
            if (n >= 4) return false;
            out = "t" + std::to_string(n);
            return true;
        case 'c':
            if (dest || n >= 8) return false;
            out = "c[" + std::to_string(n) + "]";
            return true;
        case 'v':
            if (dest || n >= 2) return false;
            out = "dx_D" + std::to_string(n);
            return true;
        default: return false;
    }
}

bool PsSource(const std::string& arg, std::string& out, const PsContext& ctx) {
    std::string s = Trim(arg);
    bool neg = false, invert = false;
    // Tested before the plain minus. The prefix must be written without a space, as "1 - r0"
    // matches no register.
    if (s.compare(0, 2, "1-") == 0) {
        invert = true;
        s = Trim(s.substr(2));
    }
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s = Trim(s.substr(1));
    }
    std::string sw = "xyzw";
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        if (!Letters(s.substr(dot + 1), sw)) return false;
        sw = FullSwizzle(sw);
        s = s.substr(0, dot);
    }
    std::string mod;
    // Looked for after the swizzle is cut off, so the modifier belongs before the dot: "r0_bias.a"
    // is read, "r0.a_bias" fails in Letters.
    const size_t us = s.find('_');
    if (us != std::string::npos) {
        mod = Lower(s.substr(us + 1));
        s = s.substr(0, us);
    }
    std::string r;
    if (!PsRegister(s, false, r, ctx)) return false;
    std::string e = r + "." + sw;
    if (mod == "bias") e = "(" + e + " - 0.5)";
    else if (mod == "bx2") e = "(2.0 * (" + e + " - 0.5))";
    else if (mod == "x2") e = "(2.0 * " + e + ")";
    else if (!mod.empty()) return false;
    if (invert) e = "(1.0 - " + e + ")";
    if (neg) e = "(-" + e + ")";
    out = "(" + e + ")";
    return true;
}

// Constants and colours are refused here through the dest flag of PsRegister.
bool PsDest(const std::string& arg, std::string& reg, std::string& mask, const PsContext& ctx) {
    std::string s = Trim(arg);
    mask = "xyzw";
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        if (!Letters(s.substr(dot + 1), mask)) return false;
        s = s.substr(0, dot);
    }
    return PsRegister(s, true, reg, ctx);
}

}  // namespace

// Same two stages as the vertex translator: statements are gathered in `body`, then wrapped in the
// declarations. Texture instructions and def are handled first and leave the loop iteration early;
// what remains is arithmetic, which shares the modifier, clamping and write code at the end.
bool TranslatePixelShader(const std::string& text, std::string& glsl, pgfx::DWORD& version, std::string& error,
                          int& line) {
    const std::vector<Instr> code = SplitLines(text);
    line = code.empty() ? 1 : code[0].line;
    if (code.empty() || !ParseVersion(code[0].op, "ps", version) || version < 0x0100 || version > 0x0104) {
        error = "expected ps.1.0 to ps.1.4";
        return false;
    }
    PsContext ctx;
    ctx.version = version;
    const bool v14 = version >= 0x0104;
    // Limit for the results of arithmetic instructions: -8 to 8 in ps.1.4 and -1 to 1 before it.
    const std::string range = v14 ? "8.0" : "1.0";
    std::ostringstream body;
    Defs defs;
    auto fail = [&](const Instr& ins, const std::string& why) {
        line = ins.line;
        error = why + " (" + ins.op + ")";
        return false;
    };
    for (size_t i = 1; i < code.size(); ++i) {
        const Instr& ins = code[i];
        std::string op = ins.op;
        if (op == "nop") continue;
        if (op == "phase") {
            // phase2 doubles as the mark that the instruction was already seen, so a second one
            // fails.
            if (!v14 || ctx.phase2) return fail(ins, "phase only once in ps.1.4");
            ctx.phase2 = true;
            continue;
        }
        if (op == "def") {
            int n = 0;
            std::string v;
            if (const char* why = ParseDef(ins, 8, n, v)) return fail(ins, why);
            defs.emplace_back(n, v);
            continue;
        }
        // Texture addressing.
        if (op == "tex" || op == "texcoord" || op == "texkill") {
            int n = 0;
            const std::string t = Lower(ins.args.empty() ? "" : ins.args[0]);
            // Must come before the general test below, which turns away ps.1.4. A t register tests
            // the interpolated coordinate, an r register the value computed so far.
            if (v14 && op == "texkill") {
                if (ins.args.size() != 1 || t.size() < 2 || (t[0] != 't' && t[0] != 'r') || !ReadIndex(t, 1, n) || n > 5)
                    return fail(ins, "bad texkill register");
                body << "    if (any(lessThan((" << (t[0] == 't' ? "dx_T" : "r") << n << ").xyz, vec3(0.0)))) discard;\n";
                continue;
            }
            if (v14 || ins.args.size() != 1 || t.size() < 2 || t[0] != 't' || !ReadIndex(t, 1, n) || n >= 4)
                return fail(ins, "bad texture register");
            // One number picks the result register, the sampler and the coordinate set: "tex t1"
            // samples s1 at dx_T1.
            if (op == "tex") body << "    t" << n << " = texture(s" << n << ", dx_T" << n << ".xy);\n";
            else if (op == "texcoord")
                body << "    t" << n << " = vec4(clamp(dx_T" << n << ".xyz, 0.0, 1.0), 1.0);\n";
            else body << "    if (any(lessThan(dx_T" << n << ".xyz, vec3(0.0)))) discard;\n";
            continue;
        }
        if (op == "texld" || op == "texcrd") {
            // n is the destination and also the sampler, m the coordinate source, so "texld r2,
            // t0" samples s2 at dx_T0. An r register can supply coordinates only for texld and
            // only after "phase".
            int n = 0, m = 0;
            if (!v14 || ins.args.size() != 2) return fail(ins, "texld and texcrd are ps.1.4 instructions");
            const std::string d = Lower(ins.args[0]);
            std::string src = Lower(ins.args[1]);
            const size_t dot = src.find('.');
            if (dot != std::string::npos) src = src.substr(0, dot);  // .xyz / _dz modifiers read as xy
            const size_t us = src.find('_');
            if (us != std::string::npos) src = src.substr(0, us);
            if (d.size() < 2 || d[0] != 'r' || !ReadIndex(d, 1, n) || n > 5) return fail(ins, "bad destination register");
            if (src.size() < 2 || !ReadIndex(src, 1, m) || m > 5) return fail(ins, "bad source register");
            std::string coord;
            if (src[0] == 't') coord = "dx_T" + std::to_string(m);
            else if (src[0] == 'r' && ctx.phase2 && op == "texld") coord = "r" + std::to_string(m);
            else return fail(ins, "bad source register");
            if (op == "texld") body << "    r" << n << " = texture(s" << n << ", " << coord << ".xy);\n";
            else body << "    r" << n << " = vec4(" << coord << ".xyz, 1.0);\n";
            continue;
        }
        // Arithmetic, with instruction modifiers "_x2", "_x4", "_x8", "_d2", "_d4", "_d8", "_sat".
        std::string scale, name = op;
        bool sat = false;
        {
            std::vector<std::string> parts;
            std::string cur;
            for (char c : op) {
                if (c == '_') {
                    parts.push_back(cur);
                    cur.clear();
                } else {
                    cur.push_back(c);
                }
            }
            parts.push_back(cur);
            // "mul_x2_sat" splits into "mul", "x2" and "sat", giving name "mul", scale " * 2.0"
            // and sat true. The op itself keeps its full form for error messages.
            name = parts[0];
            for (size_t k = 1; k < parts.size(); ++k) {
                const std::string& m = parts[k];
                if (m == "sat") sat = true;
                else if (m == "x2" || m == "x4" || (m == "x8" && v14)) scale = " * " + m.substr(1) + ".0";
                else if (m == "d2" || m == "d4" || (m == "d8" && v14)) scale = " / " + m.substr(1) + ".0";
                else return fail(ins, "unknown instruction modifier");
            }
        }
        struct Shape {
            const char* name;
            int sources;
            pgfx::DWORD minVersion;
        };
        static const Shape kShapes[] = {
            {"mov", 1, 0x100}, {"add", 2, 0x100}, {"sub", 2, 0x100}, {"mul", 2, 0x100},
            {"mad", 3, 0x100}, {"lrp", 3, 0x100}, {"dp3", 2, 0x100}, {"dp4", 2, 0x102},
            {"cnd", 3, 0x100}, {"cmp", 3, 0x102},
        };
        int sources = -1;
        // An instruction newer than the shader's version counts as unknown: dp4 and cmp need
        // ps.1.2 or later.
        for (const Shape& sh : kShapes)
            if (name == sh.name && version >= sh.minVersion) sources = sh.sources;
        if (sources < 0) return fail(ins, "unknown instruction");
        if (int(ins.args.size()) != sources + 1) return fail(ins, "wrong number of operands");
        std::string dreg, mask;
        if (!PsDest(ins.args[0], dreg, mask, ctx)) return fail(ins, "bad destination register");
        std::string s[3];
        for (int k = 0; k < sources; ++k)
            if (!PsSource(ins.args[k + 1], s[k], ctx)) return fail(ins, "bad source register");
        std::string expr;
        if (name == "mov") expr = s[0];
        else if (name == "add") expr = s[0] + " + " + s[1];
        else if (name == "sub") expr = s[0] + " - " + s[1];
        else if (name == "mul") expr = s[0] + " * " + s[1];
        else if (name == "mad") expr = s[0] + " * " + s[1] + " + " + s[2];
        else if (name == "lrp") expr = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")";
        else if (name == "dp3") expr = "vec4(dot(" + s[0] + ".xyz, " + s[1] + ".xyz))";
        else if (name == "dp4") expr = "vec4(dot(" + s[0] + ", " + s[1] + "))";
        else if (name == "cnd") {
            if (v14) expr = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThan(" + s[0] + ", vec4(0.5))))";
            else expr = "((" + s[0] + ").w > 0.5 ? " + s[1] + " : " + s[2] + ")";
        } else if (name == "cmp")
            expr = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThanEqual(" + s[0] + ", vec4(0.0))))";
        // The brackets make the scale apply to the whole result, not just its last term. Clamping
        // comes after it: "mul_x2" of 0.8 and 0.9 gives 1.44, which is cut to 1.0 in ps.1.1 and
        // kept in ps.1.4 unless _sat is present.
        std::string value = "(" + expr + ")" + scale;
        value = sat ? "clamp(" + value + ", 0.0, 1.0)" : "clamp(" + value + ", -" + range + ", " + range + ")";
        body << "    " << dreg << "." << mask << " = (" << value << ")." << mask << ";\n";
    }

    std::ostringstream g;
    g << "#version 330 core\n"
         "uniform vec4 c[8];\n";
    // Names and counts follow the contract at D3DXShaderProgramDesc; the inputs must match the
    // vertex shader's outputs by name and type.
    for (int t = 0; t < 8; ++t) g << "uniform sampler2D s" << t << ";\n";
    g << "in vec4 dx_D0;\nin vec4 dx_D1;\n";
    for (int t = 0; t < 8; ++t) g << "in vec4 dx_T" << t << ";\n";
    g << "out vec4 dx_Color;\n";
    // Registers start at zero so that reading one before it is written gives a fixed value. The
    // larger ps.1.4 set is declared for every version, since PsRegister has already limited what
    // the body can name.
    g << "void main() {\n"
         "    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0), r5 = vec4(0.0);\n"
         "    vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n";
    WriteBodyWithDefs(g, defs, body.str());
    // The final colour of a pixel shader is whatever r0 holds at the end, brought from the wider
    // register range down to 0 to 1.
    g << "    dx_Color = clamp(r0, 0.0, 1.0);\n}\n";
    glsl = g.str();
    return true;
}

}  // namespace d3dxfx
