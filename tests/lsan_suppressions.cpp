// Leak checking in the sanitizer builds. FLTK keeps every font it opens for the life of the
// process, fontconfig its configuration, and Xft what it makes of the display's resources
// (Xft.dpi) until the display closes, at exit: those are no leaks. Built into each sanitized
// program, so that none needs a file of suppressions that another user, or a path with a space
// in it, could not reach.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:Fl_Font_Descriptor\n"
         "leak:FcInitLoadConfigAndFonts\n"
         "leak:libXft.so\n";
}

extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0:fast_unwind_on_malloc=0";
}
