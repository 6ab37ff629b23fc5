#pragma once
// Parts of a prepared block kept outside it, so that a long algorithm's
// blocks stay small: OutOfLine, an optional value on the heap only when
// there is one (a counter's or a signal's kernel, a value out of the type's
// limits: inline they would make every block several times its size), and
// SharedText, a text kept once for all the blocks that hold it (the type code).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vertulan {

// Reads as std::optional does; a copy copies the value.
template <class T>
class OutOfLine {
    template <class U>
    static constexpr bool kValue = std::is_constructible_v<T, U> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, OutOfLine> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>;

public:
    OutOfLine() = default;
    OutOfLine(std::nullopt_t) {}
    OutOfLine(const OutOfLine& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    OutOfLine(OutOfLine&&) noexcept = default;
    template <class U = T>
        requires kValue<U>
    OutOfLine(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}
    OutOfLine(const std::optional<T>& value) : p_(value ? std::make_unique<T>(*value) : nullptr) {}
    OutOfLine(std::optional<T>&& value) : p_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}

    OutOfLine& operator=(const OutOfLine& other) {
        if (this != &other) assignFrom(other.p_.get());
        return *this;
    }
    OutOfLine& operator=(OutOfLine&&) noexcept = default;
    OutOfLine& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }
    template <class U = T>
        requires kValue<U>
    OutOfLine& operator=(U&& value) {
        if (p_)
            *p_ = std::forward<U>(value);
        else
            p_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }
    OutOfLine& operator=(const std::optional<T>& value) {
        assignFrom(value ? &*value : nullptr);
        return *this;
    }
    OutOfLine& operator=(std::optional<T>&& value) {
        if (!value)
            p_.reset();
        else
            *this = std::move(*value);
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    void reset() { p_.reset(); }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    template <class U>
    T value_or(U&& fallback) const {
        return p_ ? *p_ : T(std::forward<U>(fallback));
    }
    // The value as a std::optional (a copy).
    std::optional<T> optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

private:
    void assignFrom(const T* value) {
        if (!value)
            p_.reset();
        else if (p_)
            *p_ = *value;
        else
            p_ = std::make_unique<T>(*value);
    }

    std::unique_ptr<T> p_;
};

// A text that copies share: one counted string, never changed (a new value
// is a new string). Reads as a const std::string.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text) : p_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText& operator=(std::string text) {
        p_ = std::make_shared<const std::string>(std::move(text));
        return *this;
    }
    const std::string& str() const { return p_ ? *p_ : emptyText(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return str().empty(); }
    bool operator==(std::string_view other) const { return str() == other; }

private:
    static const std::string& emptyText() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> p_;
};

}  // namespace vertulan
