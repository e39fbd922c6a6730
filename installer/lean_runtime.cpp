// The few pieces of the C++ run-time library that the Windows Setup provides itself, to stay small.
//
// Setup is linked statically, and every installer carries it in front of its payload. Two parts of
// the library would each pull in far more than they give a GUI program without a console:
//
// - The default terminate handler prints the name of the active exception to the standard error
//   stream, demangling it first, and then aborts. Setup has no standard error stream, so the
//   handler can only abort; the library's one brings its name demangler and formatted printing
//   with it (about 70 KB).
// - The helpers that the containers and strings call to raise their errors (a length beyond
//   max_size, an index out of range) construct the standard exception classes, which carry their
//   text in a reference-counted string of the old library ABI: a second complete string
//   implementation (about 50 KB). Here they raise LibraryError, which main catches like every
//   other std::exception and shows in the standard error box with exit code 1, as before. The
//   message is the library's text as given (a formatted one keeps its format).
//
// None of these is reached by a correct run: the strings are bounded by the program, and every
// failure it reports goes through the error box in main. A helper that something else in the link
// still needs from the library makes the link fail with a duplicate definition, never a silent
// mix of the two.
#include <cstdlib>
#include <exception>
#include <new>

namespace {

class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

namespace std {

[[noreturn]] void __throw_bad_alloc() { throw std::bad_alloc(); }
[[noreturn]] void __throw_length_error(const char* text) { throw LibraryError(text); }
[[noreturn]] void __throw_logic_error(const char* text) { throw LibraryError(text); }
[[noreturn]] void __throw_out_of_range(const char* text) { throw LibraryError(text); }
[[noreturn]] void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryError(format); }
[[noreturn]] void __throw_invalid_argument(const char* text) { throw LibraryError(text); }

}  // namespace std
