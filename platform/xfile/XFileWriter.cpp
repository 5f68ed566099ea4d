// Serialiser for .x documents: the text form for people and tests, the
// binary form for caches.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/sys/ByteOrder.h"
#include "platform/xfile/XFileTokens.h"
#include "platform/xfile/XFileWriter.h"

namespace xfile {

namespace {

// Appends to a byte vector it only refers to, so the vector must outlive it. Multi-byte values go
// out little-endian whatever the host's byte order.
class Out {
public:
    explicit Out(std::vector<uint8_t>& b) : m_b(b) {}
    void Bytes(const void* p, size_t n) {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        m_b.insert(m_b.end(), c, c + n);
    }
    void Text(const char* s) { Bytes(s, std::strlen(s)); }
    void Text(const std::string& s) { Bytes(s.data(), s.size()); }
    void W16(uint16_t v) {
        uint8_t b[2];
        psys::WriteLe16(b, v);
        Bytes(b, 2);
    }
    void W32(uint32_t v) {
        uint8_t b[4];
        psys::WriteLe32(b, v);
        Bytes(b, 4);
    }
    // The low half goes first so that all eight bytes end up little-endian: 0x1122334455667788 is
    // stored as 88 77 66 55 44 33 22 11.
    void W64(uint64_t v) {
        W32(uint32_t(v));
        W32(uint32_t(v >> 32));
    }
    std::vector<uint8_t>& buf() { return m_b; }

private:
    std::vector<uint8_t>& m_b;
};

// Byte has its own keyword in the text form, though PrimToken folds it into UCHAR for the binary
// form. Callers test for Prim::None first, since that gives an empty string here.
const char* PrimKeyword(Prim p) {
    switch (p) {
        case Prim::Word: return "WORD";
        case Prim::DWord: return "DWORD";
        case Prim::SWord: return "SWORD";
        case Prim::SDWord: return "SDWORD";
        case Prim::Char: return "CHAR";
        case Prim::UChar: return "UCHAR";
        case Prim::Byte: return "BYTE";
        case Prim::Float: return "FLOAT";
        case Prim::Double: return "DOUBLE";
        case Prim::String: return "STRING";
        default: return "";
    }
}

// A string member is declared as LPSTR; tok::STRING is a different code that introduces string
// data in BinaryData. Zero is not a token, so Prim::None must be handled before the call, as
// WriteTemplate does.
uint16_t PrimToken(Prim p) {
    switch (p) {
        case Prim::Word: return tok::WORD;
        case Prim::DWord: return tok::DWORD;
        case Prim::SWord: return tok::SWORD;
        case Prim::SDWord: return tok::SDWORD;
        case Prim::Char: return tok::CHAR;
        case Prim::UChar: case Prim::Byte: return tok::UCHAR;
        case Prim::Float: return tok::FLOAT;
        case Prim::Double: return tok::DOUBLE;
        case Prim::String: return tok::LPSTR;
        default: return 0;
    }
}

// The result is 38 characters with its angle brackets, which fits the buffer with room for the
// terminator. The first two bytes of d4 form the fourth group and the other six the last.
std::string GuidText(const Guid& g) {
    char b[48];
    std::snprintf(b, sizeof b, "<%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X>", g.d1, g.d2, g.d3, g.d4[0],
                  g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
    return b;
}

// Walks the listed templates and then the object tree, sending either form through m_out. The
// document and the options are held by reference and must outlive the writer. A failure stops the
// walk at once and leaves what was already written in the output.
class Writer {
public:
    Writer(const Document& doc, const WriteOptions& opt, std::vector<uint8_t>& out)
        : m_doc(doc), m_opt(opt), m_out(out) {}

    bool Run(std::string& error) {
        char header[17];
        // Four fields of four characters make 16, for example "xof 0302txt 0032"; the 17th byte of
        // the buffer holds the terminator and is not written. Any floatBits other than 64 is
        // declared and written as 32.
        std::snprintf(header, sizeof header, "xof 0302%s%s", m_opt.binary ? "bin " : "txt ",
                      m_opt.floatBits == 64 ? "0064" : "0032");
        m_out.Bytes(header, 16);
        if (!m_opt.binary) m_out.Text("\n");
        // Only the listed templates are declared, in the caller's order. A template that objects
        // use but the list leaves out raises no error, so the reader has to know it already.
        for (const std::string& n : m_opt.templates) {
            const Template* t = m_doc.FindTemplate(n);
            if (!t) {
                error = "no template named " + n;
                return false;
            }
            WriteTemplate(*t);
        }
        for (const DataObject* o : m_doc.top)
            if (!WriteObject(*o, 0)) {
                error = m_error;
                return false;
            }
        return true;
    }

private:
    // ---- binary primitives
    void BName(const std::string& s) {
        // A 32-bit length and the raw characters follow the token, without a terminator: "Mesh"
        // becomes 01 00, 04 00 00 00, 4D 65 73 68.
        m_out.W16(tok::NAME);
        m_out.W32(uint32_t(s.size()));
        m_out.Bytes(s.data(), s.size());
    }
    // The first three fields are numbers and go out little-endian, while d4 is a plain byte
    // sequence and keeps its order. With the token this takes 18 bytes.
    void BGuid(const Guid& g) {
        m_out.W16(tok::GUID);
        m_out.W32(g.d1);
        m_out.W16(g.d2);
        m_out.W16(g.d3);
        m_out.Bytes(g.d4, 8);
    }

    void Indent(int depth) {
        for (int i = 0; i < depth; ++i) m_out.Text(" ");
    }

    // Both branches keep one order: name, GUID, members, restriction. A change to one has to be
    // mirrored in the other. A template that is neither open nor restricted gets no bracket group
    // at the end.
    void WriteTemplate(const Template& t) {
        if (m_opt.binary) {
            m_out.W16(tok::TEMPLATE);
            BName(t.name);
            m_out.W16(tok::OBRACE);
            BGuid(t.guid);
            for (const Member& m : t.members) {
                // The array mark precedes the element type and the sizes follow the member's name.
                // An array x of DWORD sized by n becomes ARRAY, DWORD, NAME x, OBRACKET, NAME n,
                // CBRACKET, SEMICOLON.
                if (m.isArray) m_out.W16(tok::ARRAY);
                if (m.prim != Prim::None) m_out.W16(PrimToken(m.prim));
                else BName(m.typeName);
                BName(m.name);
                for (const Dim& d : m.dims) {
                    m_out.W16(tok::OBRACKET);
                    // A size is either a fixed number or the name of another member that holds it;
                    // an empty ref selects the number.
                    if (d.ref.empty()) {
                        m_out.W16(tok::INTEGER);
                        m_out.W32(d.fixed);
                    } else {
                        BName(d.ref);
                    }
                    m_out.W16(tok::CBRACKET);
                }
                m_out.W16(tok::SEMICOLON);
            }
            if (t.restriction == Template::Restriction::Open) {
                m_out.W16(tok::OBRACKET);
                m_out.W16(tok::DOT);
                m_out.W16(tok::DOT);
                m_out.W16(tok::DOT);
                m_out.W16(tok::CBRACKET);
            } else if (t.restriction == Template::Restriction::Restricted) {
                m_out.W16(tok::OBRACKET);
                for (size_t i = 0; i < t.allowed.size(); ++i) {
                    if (i) m_out.W16(tok::COMMA);
                    BName(t.allowed[i]);
                }
                m_out.W16(tok::CBRACKET);
            }
            m_out.W16(tok::CBRACE);
            return;
        }
        m_out.Text("template " + t.name + " {\n " + GuidText(t.guid) + "\n");
        for (const Member& m : t.members) {
            m_out.Text(" ");
            if (m.isArray) m_out.Text("array ");
            m_out.Text(m.prim != Prim::None ? std::string(PrimKeyword(m.prim)) : m.typeName);
            m_out.Text(" " + m.name);
            for (const Dim& d : m.dims) m_out.Text("[" + (d.ref.empty() ? std::to_string(d.fixed) : d.ref) + "]");
            m_out.Text(";\n");
        }
        if (t.restriction == Template::Restriction::Open) m_out.Text(" [...]\n");
        else if (t.restriction == Template::Restriction::Restricted) {
            m_out.Text(" [");
            for (size_t i = 0; i < t.allowed.size(); ++i) m_out.Text((i ? ", " : "") + t.allowed[i]);
            m_out.Text("]\n");
        }
        m_out.Text("}\n\n");
    }

    // Writes one object and, by recursion, its children. The depth limit also ends a tree that
    // contains itself: top-level objects start at 0, so 65 levels pass and the next one fails.
    bool WriteObject(const DataObject& o, int depth) {
        if (depth > 64 || !o.tmpl) {
            m_error = "object tree too deep or without template";
            return false;
        }
        if (m_opt.binary) {
            BName(o.tmpl->name);
            if (!o.name.empty()) BName(o.name);
            if (!o.guid.IsNull()) BGuid(o.guid);
            m_out.W16(tok::OBRACE);
            size_t pos = 0;
            if (!BinaryData(o, pos)) return false;
            for (const Child& c : o.children) {
                // A reference is just a name, a GUID or both inside braces and is not followed, so
                // an object may refer back to its own ancestor without endless recursion. The
                // reference's own name wins over that of the object it points to. A child with
                // neither a reference mark nor an object is skipped.
                if (c.isReference) {
                    m_out.W16(tok::OBRACE);
                    if (!c.refName.empty()) BName(c.refName);
                    else if (c.object && !c.object->name.empty()) BName(c.object->name);
                    if (!c.refGuid.IsNull()) BGuid(c.refGuid);
                    m_out.W16(tok::CBRACE);
                } else if (c.object && !WriteObject(*c.object, depth + 1))
                    return false;
            }
            m_out.W16(tok::CBRACE);
            return true;
        }
        Indent(depth);
        m_out.Text(o.tmpl->name);
        if (!o.name.empty()) m_out.Text(" " + o.name);
        if (!o.guid.IsNull()) m_out.Text(" " + GuidText(o.guid));
        m_out.Text(" {\n");
        size_t pos = 0;
        m_line.clear();
        if (!TextMembers(*o.tmpl, o, pos, 0)) return false;
        // TextMembers advances pos by one for each item it prints, so anything short of the end
        // means the object carries more items than its template describes.
        if (pos != o.data.size()) {
            m_error = "data of " + o.tmpl->name + " does not fit its template";
            return false;
        }
        // The pending line must go out before the children, because each child clears and reuses
        // m_line.
        FlushLine(depth + 1);
        for (const Child& c : o.children) {
            if (c.isReference) {
                Indent(depth + 1);
                std::string n = !c.refName.empty() ? c.refName : (c.object ? c.object->name : std::string());
                m_out.Text("{ " + n + (c.refGuid.IsNull() ? "" : " " + GuidText(c.refGuid)) + " }\n");
            } else if (c.object && !WriteObject(*c.object, depth + 1))
                return false;
        }
        Indent(depth);
        m_out.Text("}\n");
        return true;
    }

    // ---- binary data: runs of integers and floats become lists
    bool BinaryData(const DataObject& o, size_t& pos) {
        // Groups the items by their own types, without consulting the template. An integer, three
        // floats and a string become an INTEGER_LIST of 1, a FLOAT_LIST of 3 and a STRING.
        const size_t n = o.data.size();
        size_t i = 0;
        while (i < n) {
            const Item& it = o.data[i];
            if (it.type == Prim::String) {
                // For a string item, u is an index into the object's strings, not a value.
                if (it.u >= o.strings.size()) {
                    m_error = "bad string item";
                    return false;
                }
                const std::string& s = o.strings[it.u];
                m_out.W16(tok::STRING);
                m_out.W32(uint32_t(s.size()));
                m_out.Bytes(s.data(), s.size());
                // The terminator is one token word, as other readers expect.
                m_out.W16(tok::SEMICOLON);
                ++i;
                continue;
            }
            bool isFloat = IsFloatPrim(it.type);
            // Item i always matches its own kind, so j ends at least one past i and the outer loop
            // moves on.
            size_t j = i;
            while (j < n && o.data[j].type != Prim::String && IsFloatPrim(o.data[j].type) == isFloat) ++j;
            m_out.W16(isFloat ? tok::FLOAT_LIST : tok::INTEGER_LIST);
            m_out.W32(uint32_t(j - i));
            for (size_t k = i; k < j; ++k) {
                // Each integer takes 32 bits in a list, whatever its declared width; a Word also
                // fills four bytes.
                if (!isFloat) m_out.W32(o.data[k].u);
                else if (m_opt.floatBits == 64) {
                    uint64_t bits;
                    double d = o.data[k].d;
                    std::memcpy(&bits, &d, 8);
                    m_out.W64(bits);
                } else {
                    float f = float(o.data[k].d);
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    m_out.W32(bits);
                }
            }
            i = j;
        }
        pos = n;
        return true;
    }

    // ---- text data, laid out member by member
    void FlushLine(int depth) {
        // With nothing pending no line is written, so an object without data gets no blank line.
        if (m_line.empty()) return;
        Indent(depth);
        m_out.Text(m_line);
        m_out.Text("\n");
        m_line.clear();
    }

    // Formats the item at pos and leaves advancing to the caller. The item's own type decides the
    // form, not the template member's. It gives false past the end of the data, for a bad string
    // index and for a string containing a quote.
    bool ScalarText(const DataObject& o, size_t pos, std::string& s) {
        if (pos >= o.data.size()) return false;
        const Item& it = o.data[pos];
        char b[64];
        if (it.type == Prim::String) {
            // The text form has no escapes: a quote cannot be written.
            if (it.u >= o.strings.size() || o.strings[it.u].find('"') != std::string::npos) return false;
            s = "\"" + o.strings[it.u] + "\"";
            return true;
        }
        if (IsFloatPrim(it.type)) {
            std::to_chars_result r;
            // to_chars gives the shortest digits that read back to the same value. Narrowing to
            // float first matters for that: a stored 0.1f prints as 0.1, where the double would
            // print as 0.10000000149011612.
            if (m_opt.floatBits == 64) r = std::to_chars(b, b + sizeof b, it.d);
            else r = std::to_chars(b, b + sizeof b, float(it.d));
            std::string v(b, r.ptr);
            // Keeps whole numbers recognisable as floats: 1 becomes 1.0. Text with an exponent
            // stays as it is, and the n in the search set leaves inf and nan alone.
            if (v.find_first_of(".eEn") == std::string::npos) v += ".0";
            s = v;
            return true;
        }
        // Reads the same 32 bits as signed, so 0xFFFFFFFF prints as -1 here and as 4294967295 for
        // a DWord. Narrow signed values must therefore be held sign-extended in u.
        if (it.type == Prim::SWord || it.type == Prim::SDWord || it.type == Prim::Char)
            s = std::to_string(int32_t(it.u));
        else
            s = std::to_string(it.u);
        return true;
    }

    bool TextMembers(const Template& tp, const DataObject& o, size_t& pos, int depth) {
        // This depth counts templates nested as member types and is separate from the object depth
        // in WriteObject. It stops a template that contains itself.
        if (depth > 64) {
            m_error = "template nesting too deep";
            return false;
        }
        // Remembers the integer scalars of this template instance, so later arrays can take their
        // size from them. -1 means no value yet; 64 bits keep that apart from every 32-bit value.
        std::vector<int64_t> local(tp.members.size(), -1);
        for (size_t mi = 0; mi < tp.members.size(); ++mi) {
            const Member& m = tp.members[mi];
            uint64_t count = 1;
            if (m.isArray)
                for (const Dim& d : m.dims) {
                    // Dimensions multiply into one flat run of elements: [2][3] consumes six in a
                    // row.
                    uint64_t k = d.fixed;
                    if (!d.ref.empty()) {
                        if (d.refIndex < 0 || local[size_t(d.refIndex)] < 0) {
                            m_error = "array size without value";
                            return false;
                        }
                        k = uint64_t(local[size_t(d.refIndex)]);
                    }
                    count *= k;
                }
            // Rejects an oversized count before any element is formatted. The subtraction cannot
            // wrap, since ScalarText refuses a position at the end and pos therefore never passes
            // the item count.
            if (m.prim != Prim::None && count > o.data.size() - pos) {
                m_error = "data of " + tp.name + " does not fit its template";
                return false;
            }
            for (uint64_t e = 0; e < count; ++e) {
                if (m.prim != Prim::None) {
                    std::string s;
                    if (!ScalarText(o, pos, s)) {
                        m_error = "data of " + tp.name + " does not fit its template";
                        return false;
                    }
                    if (!m.isArray && IsIntegerPrim(m.prim)) local[mi] = o.data[pos].u;
                    ++pos;
                    m_line += s;
                    // Commas separate array elements and a semicolon ends each member: n = 2
                    // followed by an array of n floats gives 2;1.5,2.5;
                    if (m.isArray && e + 1 < count) m_line += ",";
                    else m_line += ";";
                } else {
                    if (!m.type || !TextMembers(*m.type, o, pos, depth + 1)) {
                        // A nested call has usually set a more exact message, which is kept; only
                        // a missing type arrives here without one.
                        if (m_error.empty()) m_error = "unknown member type";
                        return false;
                    }
                    // The separator comes on top of the semicolons the nested members wrote
                    // themselves. Two vectors of three floats in an array give
                    // 1.0;2.0;3.0;,4.0;5.0;6.0;;
                    m_line += m.isArray ? ((e + 1 < count) ? "," : ";") : ";";
                }
                // Checked after a whole element, so a line breaks between values and never inside
                // one; a line can exceed 100 characters by the length of its last element.
                if (m_line.size() > 100) {
                    m_out.Text(" ");
                    m_out.Text(m_line);
                    m_out.Text("\n");
                    m_line.clear();
                }
            }
            // An empty array still needs its closing semicolon, which the loop did not get to
            // write.
            if (count == 0 && m.isArray) m_line += ";";
            // Only arrays of the object's own template end a line. Scalars stay pending, so a
            // count shares the line with the array that follows it.
            if (depth == 0 && m.isArray) FlushLine(1);
        }
        return true;
    }

    const Document& m_doc;
    const WriteOptions& m_opt;
    Out m_out;
    std::string m_error;
    // Text data not yet written out, shared by all levels of TextMembers.
    std::string m_line;
};

}  // namespace

// Earlier contents of out are dropped. After a false result out may hold the beginning of a
// document, so it is usable only when the call gives true.
bool Write(const Document& doc, const WriteOptions& opt, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    error.clear();
    Writer w(doc, opt, out);
    return w.Run(error);
}

}  // namespace xfile
