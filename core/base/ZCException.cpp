/*
 * Builds the text of the loaders' error boxes: Report calls the FormatReport of the exception's
 * actual type and passes the result to a modal message box.
 */
#include "core/base/ZCException.h"

#include <cstdio>

#include "platform/sys/DxErrorNames.h"

namespace {
constexpr int kReportMax = 500;  // the box text's buffer, terminator included
}

void ZCException::Report(psys::HWND owner) const {
    std::string text = FormatReport();
    psys::MessageBox(owner, text.c_str(), "error", psys::MB_OK | psys::MB_ICONERROR);
}

std::string ZCMemoryException::FormatReport() const { return "Not enough memory"; }

std::string ZCCustomException::FormatReport() const { return m_message; }

std::string ZCDXException::FormatReport() const {
    char tail[96];
    int tailLen = std::snprintf(tail, sizeof tail, "\nError code: %x\nDX error message: %s",
                                static_cast<unsigned int>(m_result), DxErrorName(m_result));
    if (tailLen < 0) tailLen = 0;
    // The tail is measured first and the message gets what remains of 499 characters: a
    // 60-character tail leaves 439.
    int room = kReportMax - 1 - tailLen;
    std::string text = m_message.substr(0, room > 0 ? static_cast<size_t>(room) : 0);
    text += tail;
    return text;
}
