// The console's output code page for the length of the program's run: set
// to the one the program writes in, and put back as it was found when the
// guard ends. A console is shared with the shell that started the program,
// so what is set here would stay set in the user's window.
#ifndef AUTOLOGON_HOST_CONSOLE_CODE_PAGE_H
#define AUTOLOGON_HOST_CONSOLE_CODE_PAGE_H

namespace cli {

// How the code page is read and set: GetConsoleOutputCP and
// SetConsoleOutputCP on Windows; 0 read means there is no console.
struct CodePageCalls {
   unsigned (*get)();
   bool (*set)(unsigned codePage);
};

class OutputCodePageGuard {
 public:
   OutputCodePageGuard(const CodePageCalls &calls, unsigned wanted)
       : calls_(calls), found_(calls.get()) {
      changed_ = found_ != 0 && found_ != wanted && calls_.set(wanted);
   }
   ~OutputCodePageGuard() { Restore(); }
   OutputCodePageGuard(const OutputCodePageGuard &) = delete;
   OutputCodePageGuard &operator=(const OutputCodePageGuard &) = delete;

   // Whether the guard changed the code page, and so will put it back.
   bool Changed() const { return changed_; }
   unsigned Found() const { return found_; }

   // Puts back the code page found, once; a console control handler calls
   // it too, before the process ends without a return from main.
   void Restore() {
      if (changed_) {
         changed_ = false;
         (void)calls_.set(found_);
      }
   }

 private:
   CodePageCalls calls_;
   unsigned found_;
   bool changed_ = false;
};

}  // namespace cli

#endif
