#pragma once
// Exceptions of the skinned-mesh and animation loaders. They are thrown by
// value and caught by reference; each can show itself in a modal error box
// (caption "error") owned by a window.
#include <cstdint>
#include <string>

#include "platform/sys/SysWindow.h"

class ZCException {
public:
    virtual ~ZCException() = default;
    // The text the box shows.
    virtual std::string FormatReport() const = 0;
    // Shows the modal box and returns when it is closed.
    void Report(psys::HWND owner) const;
};

// An allocation returned nothing.
class ZCMemoryException : public ZCException {
public:
    std::string FormatReport() const override;  // "Not enough memory"
};

// Malformed data, with a fixed English message.
class ZCCustomException : public ZCException {
public:
    ZCCustomException() = default;
    explicit ZCCustomException(const char* message) : m_message(message ? message : "") {}
    const std::string& Message() const { return m_message; }
    std::string FormatReport() const override;  // the message, "" when none

private:
    std::string m_message;
};

// A failed call into the graphics or mesh-file layer, with its result code.
class ZCDXException : public ZCException {
public:
    ZCDXException() = default;
    ZCDXException(const char* message, int32_t result)
        : m_message(message ? message : ""), m_result(result) {}
    const std::string& Message() const { return m_message; }
    int32_t Result() const { return m_result; }
    // "<message>\nError code: <hex>\nDX error message: <name>", at most 499
    // characters; an overlong message is cut so the code and name still show.
    std::string FormatReport() const override;

private:
    std::string m_message;
    int32_t m_result = 0;
};
