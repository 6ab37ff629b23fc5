// vertulan-cli's entry on Windows. The command line arrives as UTF-16 (wmain)
// and goes on as UTF-8, which every file name is opened from, so no name
// depends on the ANSI code page. Output to a console is written as UTF-16,
// which the console shows whatever its code page; output to a file or a pipe is
// the UTF-8 bytes with "\n" line ends, as on Linux.
#include "core/windows_api.h"

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

std::string utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(std::size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// A standard handle as an output stream buffer.
class HandleBuffer : public std::streambuf {
public:
    explicit HandleBuffer(DWORD which) : handle_(GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode) != 0;
        // "\033[K" clears the rest of the progress line; older consoles need to be asked for it.
        if (console_)
            escapes_ = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                       SetConsoleMode(handle_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    ~HandleBuffer() override { sync(); }

    bool isConsole() const { return console_; }

protected:
    int_type overflow(int_type c) override {
        if (!flushBuffer()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return flushBuffer() ? 0 : -1; }

private:
    bool flushBuffer() {
        pending_.append(pbase(), std::size_t(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        if (pending_.empty()) return true;
        if (console_) return writeConsole();
        std::string bytes;
        bytes.swap(pending_);
        return writeBytes(bytes.data(), bytes.size());
    }

    bool writeBytes(const char* data, std::size_t size) {
        while (size > 0) {
            DWORD done = 0;
            const DWORD chunk = DWORD(size > (1u << 20) ? (1u << 20) : size);
            if (!WriteFile(handle_, data, chunk, &done, nullptr) || done == 0) return false;
            data += done;
            size -= done;
        }
        return true;
    }

    // The complete UTF-8 characters of what is pending, as UTF-16; a character
    // cut at the end of the buffer waits for the rest of its bytes.
    bool writeConsole() {
        std::size_t end = pending_.size(), back = 0;
        while (back < end && back < 4 && (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80) ++back;
        if (back < end) {
            const auto lead = static_cast<unsigned char>(pending_[end - 1 - back]);
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (need > back + 1) end -= back + 1;
        }
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end);
        if (!escapes_) {
            // No escape sequences: blank the rest of the line with spaces instead.
            for (std::size_t at; (at = text.find("\033[K")) != std::string::npos;)
                text.replace(at, 3, std::string(40, ' ') + "\r");
        }
        if (text.empty()) return true;
        const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
        std::wstring wide(std::size_t(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
        const wchar_t* p = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD done = 0;
            const DWORD chunk = DWORD(left > 8192 ? 8192 : left);
            if (!WriteConsoleW(handle_, p, chunk, &done, nullptr) || done == 0) return false;
            p += done;
            left -= done;
        }
        return true;
    }

    HANDLE handle_;
    bool console_ = false, escapes_ = false;
    char buffer_[8192];
    std::string pending_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    vertulan::cli::prepareProcess();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8Of(argv[i]));
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    HandleBuffer outBuffer(STD_OUTPUT_HANDLE), errBuffer(STD_ERROR_HANDLE);
    std::ostream out(&outBuffer), err(&errBuffer);
    const int status = vertulan::cli::run(argc, pointers.data(), out, err, errBuffer.isConsole());
    out.flush();
    err.flush();
    return status;
}
