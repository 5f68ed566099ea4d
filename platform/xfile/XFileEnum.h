#pragma once
// The file-object interface of the .x reader: a file object that knows a set
// of templates, an enumerator over the top-level data objects of one file,
// and data objects that give their template type, their name (length first,
// then the text), their data as one packed block and their children (nested
// data objects and references) one at a time.
//
// The enumerator reads the whole file when it is made: a file that does not
// parse gives no enumerator, and the reader's one-line reason is kept for the
// caller's log (LastEnumError).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/DxResult.h"
#include "platform/xfile/XFile.h"

namespace xfile {

using DWORD = uint32_t;

// Load options of CreateEnumObject: the source names a game path, or points
// at a XofMemory block.
constexpr DWORD DXFILELOAD_FROMFILE = 0;
constexpr DWORD DXFILELOAD_FROMMEMORY = 2;

struct XofMemory {
    const void* memory = nullptr;
    DWORD size = 0;
};

// The type GUID of a standard template by name (the null GUID when unknown).
const Guid& StandardTemplateGuid(const char* name);

class IDirectXFileData;

// What GetNextObject hands out: a nested data object or a reference to one.
class IDirectXFileObject {
public:
    virtual ~IDirectXFileObject() = default;
    DWORD AddRef() { return ++m_refs; }
    DWORD Release();
    // With `buffer` null, *length receives the size the name needs (with its
    // terminator). Otherwise *length is the room in `buffer`; a name that
    // does not fit fails with DXFILEERR_BADVALUE.
    HRESULT GetName(char* buffer, DWORD* length) const;
    // The nested object itself, or the referenced object; null for nothing.
    virtual IDirectXFileData* AsData() { return nullptr; }
    // True for a reference to a named object.
    virtual bool IsReference() const { return false; }

protected:
    std::string m_name;

private:
    DWORD m_refs = 1;
};

class IDirectXFileDataReference : public IDirectXFileObject {
public:
    bool IsReference() const override { return true; }
    // A new reference to the object it names; DXFILEERR_BADDATAREFERENCE
    // when the name matches nothing in the file.
    HRESULT Resolve(IDirectXFileData** out);

private:
    friend class IDirectXFileData;
    std::shared_ptr<Document> m_doc;
    DataObject* m_target = nullptr;
};

class IDirectXFileData : public IDirectXFileObject {
public:
    IDirectXFileData* AsData() override { return this; }
    // The GUID of the object's template.
    HRESULT GetType(const Guid** type) const;
    // The object's data packed in template order (integers and floats of
    // four bytes, WORDs of two, bytes of one, strings as text pointers that
    // live as long as this object), or one member's part of it when
    // `member` is given. DXFILEERR_BADDATAREFERENCE for an unknown member.
    HRESULT GetData(const char* member, DWORD* size, void** data);
    // The next child in file order; DXFILEERR_NOMOREOBJECTS after the last.
    HRESULT GetNextObject(IDirectXFileObject** out);

    // The parsed object behind this one (for the mesh loaders).
    const DataObject& Object() const { return *m_obj; }

private:
    friend class IDirectXFileEnumObject;
    friend class IDirectXFileDataReference;
    static IDirectXFileData* Make(const std::shared_ptr<Document>& doc, DataObject* obj);
    std::shared_ptr<Document> m_doc;
    DataObject* m_obj = nullptr;
    size_t m_nextChild = 0;
    std::vector<uint8_t> m_packed;
    bool m_packedDone = false;
};

class IDirectXFileEnumObject {
public:
    DWORD AddRef() { return ++m_refs; }
    DWORD Release();
    // The next top-level data object; DXFILEERR_NOMOREOBJECTS after the last.
    HRESULT GetNextDataObject(IDirectXFileData** out);

private:
    friend class IDirectXFile;
    std::shared_ptr<Document> m_doc;
    size_t m_next = 0;
    DWORD m_refs = 1;
};

class IDirectXFile {
public:
    DWORD AddRef() { return ++m_refs; }
    DWORD Release();
    // Adds the templates of a .x text ("xof 0302txt 0032" and template
    // declarations) to those every enumerator of this object knows.
    // DXFILEERR_PARSEERROR when the text does not read.
    HRESULT RegisterTemplates(const void* text, DWORD size);
    // Reads the whole file; DXFILEERR_FILENOTFOUND when it cannot be read,
    // DXFILEERR_PARSEERROR (reason in LastEnumError) when it does not parse.
    HRESULT CreateEnumObject(const void* source, DWORD loadOptions, IDirectXFileEnumObject** out);

private:
    std::vector<Template> m_templates;
    DWORD m_refs = 1;
};

HRESULT DirectXFileCreate(IDirectXFile** out);

// Why the last RegisterTemplates or CreateEnumObject on this thread failed.
const std::string& LastEnumError();

}  // namespace xfile
