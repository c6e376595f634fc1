/*
 * Walks a scanf-like format once from left to right and copies property values into the caller's
 * variables. pgetf gives its arguments to a Scanner, whose Run takes one request after another;
 * Request follows the path through child sets, and Convert reads the last property and stores it.
 * They share the format position and the argument list, so arguments must come in exactly the
 * order in which the format uses them. The first result other than kOk ends the walk.
 */
#include "framework/property/pgetf.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "framework/property/Framework.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"

namespace qd::property {

namespace {

constexpr std::size_t kMaxName = 127;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::int32_t FormatError() {
  return QDReportError(kErrInvalidArgument, __FILE__, __LINE__, "Invalid pgetf() format");
}

// Releases the reference a read added to a child-set value.
void DropChild(QDAtom type, const unsigned char* value, std::int32_t size) {
  if (type != kTypePropertySet || size < kPointerValueSize) return;
  IPropertySet* child = nullptr;
  std::memcpy(&child, value, sizeof child);
  if (child != nullptr) child->Release();
}

class Scanner {
 public:
  Scanner(IPropertySet* root, const char* format, va_list* args) : root_(root), p_(format), args_(args) {}

  std::int32_t Run() {
    for (;;) {
      while (IsBlank(*p_)) ++p_;
      if (*p_ == 0) return kOk;
      const std::int32_t rc = Request();
      if (rc != kOk) return rc;
    }
  }

 private:
  std::int32_t Request() {
    IPropertySet* current = root_;
    // The extra reference lets the root be treated like a child set: each way out of the loop
    // releases current once, whichever set it is by then.
    current->AddRef();
    for (;;) {
      while (IsBlank(*p_)) ++p_;
      QDAtom atom = -1;
      std::string name;
      bool haveAtom = false;
      for (;;) {
        const char c = *p_;
        if (c == '%' || c == '.' || c == '[') break;
        if (c == 0) {
          current->Release();
          return FormatError();
        }
        if (c == '!') {
          const char e = p_[1];
          // At the end of the format only the "!" is skipped, so the terminator is still seen next
          // and gives a format error. An escape letter not handled below is dropped together with
          // its "!".
          p_ += e != 0 ? 2 : 1;
          if (e == 's') {
            const char* text = va_arg(*args_, const char*);
            if (text != nullptr) name += text;
          } else if (e == 'S') {
            const char16_t* text = va_arg(*args_, const char16_t*);
            for (; text != nullptr && *text != 0; ++text) name.push_back(static_cast<char>(*text & 0xFF));
          } else if (e == 'i') {
            name += std::to_string(va_arg(*args_, int));
          } else if (e == 'a') {
            atom = va_arg(*args_, QDAtom);
            haveAtom = true;
            if (*p_ != '%' && *p_ != '.' && *p_ != '[') {
              current->Release();
              return FormatError();
            }
            break;
          }
          continue;
        }
        // Blanks are skipped only before a name. Inside or after it they belong to it, so "Size
        // %i" asks for "Size " with the trailing blank.
        name.push_back(c);
        ++p_;
      }
      if (name.size() > kMaxName || (!haveAtom && name.empty())) {
        current->Release();
        return FormatError();
      }
      // The text lives only in this local string, so false tells the atom table not to keep its
      // pointer.
      if (!haveAtom) atom = QDGetAtom(name.c_str(), false);
      std::int32_t index = 0;
      if (*p_ == '[') {
        ++p_;
        if (*p_ == '*') {
          index = va_arg(*args_, int);
          ++p_;
        } else {
          while (*p_ >= '0' && *p_ <= '9') index = index * 10 + (*p_++ - '0');
        }
        if (*p_ != ']') {
          current->Release();
          return FormatError();
        }
        ++p_;
      }
      if (*p_ == '.') {
        ++p_;
        QDAtom type = 0;
        unsigned char value[16] = {};
        std::int32_t size = sizeof value;
        std::int32_t rc = current->GetProp(&type, index, atom, value, &size);
        if (rc < 0) {
          current->Release();
          return rc;
        }
        if (type != kTypePropertySet) {
          current->Release();
          return QDReportError(kErrWrongType, __FILE__, __LINE__,
                               "pgetf() expected a IPropertySet pointer with a child reference");
        }
        IPropertySet* child = nullptr;
        std::memcpy(&child, value, sizeof child);
        // The read added a reference to the child, so the parent can be released before the step
        // down. The child's reference now belongs to the loop.
        current->Release();
        if (child == nullptr) return kErrNoValue;
        current = child;
        continue;
      }
      if (*p_ != '%') {
        current->Release();
        return FormatError();
      }
      ++p_;
      const std::int32_t rc = Convert(current, atom, index);
      current->Release();
      return rc;
    }
  }

  std::int32_t Convert(IPropertySet* set, QDAtom atom, std::int32_t index) {
    // -1 means that no width was given. For text the width counts units including the terminator;
    // the fixed-size letters accept a width and ignore it.
    std::int64_t width = -1;
    if (*p_ == '*') {
      width = va_arg(*args_, int);
      ++p_;
    } else if (*p_ >= '0' && *p_ <= '9') {
      width = 0;
      while (*p_ >= '0' && *p_ <= '9') width = std::min<std::int64_t>(width * 10 + (*p_++ - '0'), INT32_MAX);
    }
    if (*p_ == 'u') ++p_;
    const char letter = *p_;
    std::size_t fixed = 0;
    switch (letter) {
      case 'B':
        fixed = 4;
        break;
      case 'b':
        fixed = 1;
        break;
      case 'w':
        fixed = 2;
        break;
      case 'C':
      case 'D':
      case 'P':
      case 'a':
      case 'f':
      case 'i':
      case 'p':
        fixed = 4;
        break;
      case 'L':
      case 'd':
        fixed = 8;
        break;
      case 'g':
        fixed = 16;
        break;
      case 's':
      case 'S':
        break;
      default:
        return FormatError();
    }
    ++p_;
    void* destination = va_arg(*args_, void*);
    // The value's type and size first, then its bytes.
    QDAtom type = 0;
    std::int32_t size = 0;
    std::int32_t rc = set->GetProp(&type, index, atom, nullptr, &size);
    std::vector<unsigned char> value;
    if (rc >= 0) {
      value.resize(static_cast<std::size_t>(std::max(size, kPointerValueSize)));
      size = static_cast<std::int32_t>(value.size());
      rc = set->GetProp(&type, index, atom, value.data(), &size);
    }
    if (letter == 's' || letter == 'S') {
      const std::size_t unit = letter == 's' ? 1 : 2;
      // Nothing is written in this case, yet the value has been read: a child reference must still
      // go back, and a failed read is still reported.
      if (destination == nullptr || width == 0) {
        if (rc >= 0) DropChild(type, value.data(), size);
        return rc < 0 ? rc : kOk;
      }
      std::size_t units = rc >= 0 ? static_cast<std::size_t>(size) / unit : 0;
      // One unit is kept for the terminator: "%5S" on a 20-byte value finds 10 units, copies 4 and
      // adds a zero unit, 10 bytes in all.
      if (width > 0) units = std::min<std::size_t>(units, static_cast<std::size_t>(width - 1));
      if (units > 0) std::memcpy(destination, value.data(), units * unit);
      // A failed read gets here with 0 units, so the caller's buffer becomes an empty text before
      // the error is returned.
      std::memset(static_cast<unsigned char*>(destination) + units * unit, 0, unit);
      if (rc >= 0) DropChild(type, value.data(), size);
      return rc < 0 ? rc : kOk;
    }
    if (rc < 0) return rc;
    if (destination != nullptr) {
      if (letter == 'B') {
        std::uint32_t word = 0;
        std::memcpy(&word, value.data(), std::min<std::size_t>(4, static_cast<std::size_t>(size)));
        *static_cast<bool*>(destination) = word == kAtomTrue;
      } else {
        // A stored value shorter than the letter's size changes only as many bytes as it has: 4
        // stored bytes read with "L" leave the last 4 of the variable as they were.
        std::memcpy(destination, value.data(), std::min<std::size_t>(fixed, static_cast<std::size_t>(size)));
      }
    }
    DropChild(type, value.data(), size);
    return kOk;
  }

  IPropertySet* root_;
  const char* p_;
  va_list* args_;
};

}  // namespace

std::int32_t pgetf(IPropertySet* set, const char* format, ...) {
  // The set is tested first, so a null set fails even with a null format, which by itself counts
  // as having no requests.
  if (set == nullptr) return kErrNoValue;
  if (format == nullptr) return kOk;
  va_list args;
  va_start(args, format);
  Scanner scanner(set, format, &args);
  const std::int32_t rc = scanner.Run();
  va_end(args);
  return rc;
}

}  // namespace qd::property
