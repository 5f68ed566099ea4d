// The file-object interface over the parsed document: every object handed
// out shares the document, so a data object stays valid after its file
// object and enumerator are released.
#include "platform/xfile/XFileEnum.h"

#include <cstring>
#include <map>

namespace xfile {

namespace {

// Kept per thread, so loads on different threads do not overwrite each other's message.
thread_local std::string t_enumError;

// Bytes one item takes in the packed block. GetData uses it both to pack and to compute offsets,
// so the two stay in step.
size_t PrimSize(Prim p) {
    switch (p) {
    case Prim::Word:
    case Prim::SWord:
        return 2;
    case Prim::Char:
    case Prim::UChar:
    case Prim::Byte:
        return 1;
    case Prim::String:
        return sizeof(const char*);
    default:
        // Covers the 32-bit integers and both float types; a Double takes 4 bytes too, as GetData
        // narrows it to float.
        return 4;
    }
}

}  // namespace

const std::string& LastEnumError() { return t_enumError; }

const Guid& StandardTemplateGuid(const char* name) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Document standard;
    static const Guid none;
    const Template* t = name ? standard.FindTemplate(name) : nullptr;
    return t ? t->guid : none;
}

DWORD IDirectXFileObject::Release() {
    // The count is copied first because m_refs is gone once the object is deleted.
    const DWORD left = --m_refs;
    if (!left) delete this;
    return left;
}

HRESULT IDirectXFileObject::GetName(char* buffer, DWORD* length) const {
    if (!length) return DXFILEERR_BADVALUE;
    // The terminator is counted: "Cube" needs 5. When the room is too small, *length is left as
    // the caller set it.
    const DWORD need = DWORD(m_name.size() + 1);
    if (!buffer) {
        *length = need;
        return DXFILE_OK;
    }
    if (*length < need) return DXFILEERR_BADVALUE;
    std::memcpy(buffer, m_name.c_str(), need);
    *length = need;
    return DXFILE_OK;
}

// Each successful call makes a separate data object with its own count of 1 and its own child
// position, which the caller must release.
HRESULT IDirectXFileDataReference::Resolve(IDirectXFileData** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = nullptr;
    if (!m_target) return DXFILEERR_BADDATAREFERENCE;
    *out = IDirectXFileData::Make(m_doc, m_target);
    return DXFILE_OK;
}

// The raw object pointer is valid only while the document lives, so the shared pointer must be
// stored beside it.
IDirectXFileData* IDirectXFileData::Make(const std::shared_ptr<Document>& doc, DataObject* obj) {
    auto* d = new IDirectXFileData;
    d->m_doc = doc;
    d->m_obj = obj;
    d->m_name = obj->name;
    return d;
}

// The GUID is not copied; the pointer leads into the template, so it must not be used after the
// document is gone.
HRESULT IDirectXFileData::GetType(const Guid** type) const {
    if (!type) return DXFILEERR_BADVALUE;
    *type = nullptr;
    if (!m_obj->tmpl) return DXFILEERR_BADOBJECT;
    *type = &m_obj->tmpl->guid;
    return DXFILE_OK;
}

// The first call packs all the items, and later calls return pointers into that same block. The
// block is not changed again, so earlier pointers stay good while this object lives.
HRESULT IDirectXFileData::GetData(const char* member, DWORD* size, void** data) {
    if (!size || !data) return DXFILEERR_BADVALUE;
    *size = 0;
    *data = nullptr;
    if (!m_packedDone) {
        m_packedDone = true;
        for (const Item& it : m_obj->data) {
            const size_t n = PrimSize(it.type);
            uint8_t bytes[8] = {};
            if (it.type == Prim::String) {
                // What is packed is the address of the text, not the text. An index outside the
                // string list gives an empty string.
                const char* s = it.u < m_obj->strings.size() ? m_obj->strings[it.u].c_str() : "";
                std::memcpy(bytes, &s, sizeof s);
            } else if (IsFloatPrim(it.type)) {
                const float f = float(it.d);
                std::memcpy(bytes, &f, 4);
            } else {
                // Writes the low byte first and only as many bytes as the type has: a Word of
                // 0x1234 becomes 34 12.
                for (size_t k = 0; k < n; ++k) bytes[k] = uint8_t(it.u >> (8 * k));
            }
            m_packed.insert(m_packed.end(), bytes, bytes + n);
        }
    }
    size_t first = 0, count = m_obj->data.size();
    if (member) {
        MemberView v;
        if (!FindMember(*m_obj, member, v)) return DXFILEERR_BADDATAREFERENCE;
        first = v.first;
        count = v.itemCount;
    }
    // Turns item positions into byte positions. With items DWord, Word, Float, a member covering
    // only the third has offset 4 + 2 = 6 and 4 bytes.
    size_t offset = 0, bytes = 0;
    for (size_t i = 0; i < first + count && i < m_obj->data.size(); ++i)
        (i < first ? offset : bytes) += PrimSize(m_obj->data[i].type);
    // A member with no items, such as an empty array, succeeds with a null pointer and size 0.
    if (bytes) *data = m_packed.data() + offset;
    *size = DWORD(bytes);
    return DXFILE_OK;
}

HRESULT IDirectXFileData::GetNextObject(IDirectXFileObject** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = nullptr;
    if (m_nextChild >= m_obj->children.size()) return DXFILEERR_NOMOREOBJECTS;
    // The position moves on before the child is checked, so after DXFILEERR_BADOBJECT the next
    // call goes to the following child.
    const Child& c = m_obj->children[m_nextChild++];
    if (c.isReference) {
        auto* r = new IDirectXFileDataReference;
        r->m_doc = m_doc;
        r->m_target = c.object;
        // A reference that matched nothing is still handed out, under the name written in the
        // file; the error comes only from Resolve.
        r->m_name = c.object ? c.object->name : c.refName;
        *out = r;
        return DXFILE_OK;
    }
    if (!c.object) return DXFILEERR_BADOBJECT;
    *out = Make(m_doc, c.object);
    return DXFILE_OK;
}

DWORD IDirectXFileEnumObject::Release() {
    const DWORD left = --m_refs;
    if (!left) delete this;
    return left;
}

HRESULT IDirectXFileEnumObject::GetNextDataObject(IDirectXFileData** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = nullptr;
    // The position only moves forward; starting again takes a new enumerator.
    if (m_next >= m_doc->top.size()) return DXFILEERR_NOMOREOBJECTS;
    *out = IDirectXFileData::Make(m_doc, m_doc->top[m_next++]);
    return DXFILE_OK;
}

DWORD IDirectXFile::Release() {
    const DWORD left = --m_refs;
    if (!left) delete this;
    return left;
}

HRESULT IDirectXFile::RegisterTemplates(const void* text, DWORD size) {
    t_enumError.clear();
    if (!text) return DXFILEERR_BADVALUE;
    Document doc;
    // On a parse error nothing is added, and the templates registered before stay as they were.
    if (!Parse(text, size, doc, t_enumError)) return DXFILEERR_PARSEERROR;
    // Only what the text itself declares is kept. The templates are copied because doc ends with
    // this call; AddTemplate resolves their member types again for each new document.
    for (const std::string& name : doc.DeclaredTemplates())
        if (const Template* t = doc.FindTemplate(name)) m_templates.push_back(*t);
    return DXFILE_OK;
}

HRESULT IDirectXFile::CreateEnumObject(const void* source, DWORD loadOptions, IDirectXFileEnumObject** out) {
    t_enumError.clear();
    if (!out || !source) return DXFILEERR_BADVALUE;
    *out = nullptr;
    std::vector<uint8_t> file;
    const void* bytes = nullptr;
    size_t size = 0;
    if (loadOptions == DXFILELOAD_FROMMEMORY) {
        const XofMemory* m = static_cast<const XofMemory*>(source);
        bytes = m->memory;
        size = m->size;
        // A null block is accepted only with size 0, which then goes to the parser as empty input.
        if (!bytes && size) return DXFILEERR_BADVALUE;
    } else if (loadOptions == DXFILELOAD_FROMFILE) {
        if (!ReadWholeFile(static_cast<const char*>(source), file)) {
            t_enumError = std::string(static_cast<const char*>(source)) + ": cannot open";
            return DXFILEERR_FILENOTFOUND;
        }
        bytes = file.data();
        size = file.size();
    } else {
        return DXFILEERR_BADVALUE;
    }
    auto doc = std::make_shared<Document>();
    std::string error;
    // The registered templates go in before parsing so that the file's objects can use them. They
    // are added in the order of registration, so a later one replaces an earlier one of the same
    // name.
    for (const Template& t : m_templates)
        if (!doc->AddTemplate(t, error)) {
            t_enumError = error;
            return DXFILEERR_BADFILE;
        }
    // An empty file or block may have a null pointer, so the parser is given an empty string in
    // its place.
    if (!Parse(bytes ? bytes : "", size, *doc, error)) {
        t_enumError = error;
        return DXFILEERR_PARSEERROR;
    }
    auto* e = new IDirectXFileEnumObject;
    // The enumerator takes over the document, and the objects it makes share it from there.
    e->m_doc = std::move(doc);
    *out = e;
    return DXFILE_OK;
}

// The new object starts with a count of 1, which belongs to the caller and is given up with
// Release.
HRESULT DirectXFileCreate(IDirectXFile** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = new IDirectXFile;
    return DXFILE_OK;
}

}  // namespace xfile
