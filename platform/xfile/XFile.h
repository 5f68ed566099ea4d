#pragma once
// Reader for the DirectX .x file format, in its text and binary encodings
// (32- and 64-bit floats).
//
// A file is read into a Document: the templates it may use (the standard ones
// are built in; a file may declare more or restate them) and a tree of data
// objects. Each data object knows its template, its name, its data as a flat
// stream of typed items in template order, and its children (nested data
// objects or references to named objects, resolved after reading).
//
// Everything a file holds is outside input: bad counts, unknown templates,
// unterminated strings, too deep nesting or data running past the end make
// Parse fail with a message; nothing is read past the buffer and no count from
// the file is trusted for an allocation.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xfile {

struct Guid {
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    uint8_t d4[8] = {};
    bool operator==(const Guid& o) const;
    bool IsNull() const;
};

// Primitive member types of templates.
enum class Prim : uint8_t {
    None,     // a member whose type is another template
    Word, DWord, SWord, SDWord, Char, UChar, Byte,
    Float, Double,
    String,   // STRING / LPSTR / CSTRING / UNICODE: text, kept as bytes
};
bool IsIntegerPrim(Prim p);
bool IsFloatPrim(Prim p);

struct Template;

struct Dim {
    uint32_t fixed = 0;      // constant size when ref is empty
    std::string ref;         // name of an earlier integer member holding the size
    int refIndex = -1;       // that member's index in the template
};

struct Member {
    std::string name;
    Prim prim = Prim::None;
    std::string typeName;            // template name when prim == None
    const Template* type = nullptr;  // resolved when the template is added
    bool isArray = false;
    std::vector<Dim> dims;
};

struct Template {
    enum class Restriction { Closed, Open, Restricted };
    std::string name;
    Guid guid;
    std::vector<Member> members;
    Restriction restriction = Restriction::Closed;
    std::vector<std::string> allowed;  // child template names when Restricted
};

// One value of a data object's flat data stream.
struct Item {
    Prim type = Prim::None;
    union {
        uint32_t u;   // integer prims (signed ones as two's complement), string index
        double d;     // float prims
    };
    Item() : u(0) {}
};

struct DataObject;

struct Child {
    DataObject* object = nullptr;  // the nested object, or the referenced one
    bool isReference = false;
    std::string refName;           // as written in the reference
    Guid refGuid;
};

struct DataObject {
    const Template* tmpl = nullptr;
    std::string name;
    Guid guid;
    std::vector<Item> data;
    std::vector<std::string> strings;  // string items hold an index into this
    std::vector<Child> children;

    const std::string& TemplateName() const;
    bool Is(const char* templateName) const;  // case-sensitive, as the format is
};

// A span of the data stream that holds one top-level member of the template.
struct MemberView {
    const Member* member = nullptr;
    size_t first = 0;        // index of its first item in DataObject::data
    size_t itemCount = 0;    // items it covers (nested structs flattened)
    uint32_t elements = 1;   // array elements (1 for a plain member)
};

// Finds a member of the object's template by name and where its items lie.
// False when the template has no such member or the data does not fit it.
bool FindMember(const DataObject& obj, const char* name, MemberView& out);

// Sequential typed reads over an object's data stream, checked against the
// stream's end and the items' types.
class Cursor {
public:
    explicit Cursor(const DataObject& obj, size_t first = 0) : m_obj(&obj), m_pos(first) {}
    bool U32(uint32_t& v);          // any integer item
    bool F32(float& v);             // any float item (integers are accepted)
    bool Str(std::string& v);       // a string item
    bool Skip(size_t n);
    size_t Remaining() const;
    size_t Position() const { return m_pos; }
private:
    const DataObject* m_obj;
    size_t m_pos;
};

struct Limits {
    int maxDepth = 64;            // nesting of data objects and of template members
    size_t maxTemplates = 4096;
    size_t maxObjects = 1u << 20;
};

class Document {
public:
    Document();  // starts with the standard templates
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The file's top-level data objects, in file order.
    std::vector<DataObject*> top;

    const Template* FindTemplate(const std::string& name) const;
    // The template for a data object's type name: the exact match, else the
    // one template whose name matches without regard to ASCII case (some
    // exporters write "TextureFileName"); null when none or several do.
    const Template* FindObjectTemplate(const std::string& name) const;
    // Adds a template (replacing one of the same name); resolves member types
    // and dimension references. False with a message when a type is unknown.
    bool AddTemplate(const Template& t, std::string& error);
    // Names of the templates a file declared, in order of appearance.
    const std::vector<std::string>& DeclaredTemplates() const { return m_declared; }
    void NoteDeclared(const std::string& name) { m_declared.push_back(name); }

    DataObject* NewObject();
    size_t ObjectCount() const { return m_objects.size(); }
    // First named object (depth first, file order) with this name; null if none.
    DataObject* FindObject(const std::string& name) const;

    bool binary = false;       // the encoding the file was read from
    int floatBits = 32;        // 32 or 64

private:
    explicit Document(int);  // empty: no standard templates
    // The file's own templates; the standard ones are shared by every
    // document (read once) and stand behind them, so that a document costs
    // nothing until the file declares something.
    std::map<std::string, std::unique_ptr<Template>> m_templates;
    const std::map<std::string, std::unique_ptr<Template>>* m_standard = nullptr;
    std::vector<std::unique_ptr<Template>> m_retired;  // replaced, still referenced
    std::vector<std::string> m_declared;
    std::vector<std::unique_ptr<DataObject>> m_objects;
};

// Parses a whole file image. On failure returns false and sets `error` to a
// one-line message ("line 12: ..." for text, "offset 340: ..." for binary).
bool Parse(const void* bytes, size_t size, Document& doc, std::string& error,
           const Limits& limits = Limits());

// Reads a game path (through platform/fs) and parses it.
bool ParseFile(const char* gamePath, Document& doc, std::string& error,
               const Limits& limits = Limits());

// Reads a whole file by game path; false when it cannot be opened or read.
bool ReadWholeFile(const char* gamePath, std::vector<uint8_t>& out);

// The standard template declarations, as .x text.
const char* StandardTemplateText();

}  // namespace xfile
