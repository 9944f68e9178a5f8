// Leak checking in the sanitizer builds. FLTK keeps every font it opens for the life of the
// process, fontconfig its configuration, and Xft what it makes of the display's resources
// (Xft.dpi) until the display closes, at exit: those are no leaks. Nor is what GTK, once FLTK
// has loaded it for its folder chooser, keeps in its and its libraries' caches until the end. Built
// into each sanitized program, so that none needs a file of suppressions that another user, or a
// path with a space in it, could not reach.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:Fl_Font_Descriptor\n"
         "leak:FcInitLoadConfigAndFonts\n"
         "leak:libXft.so\n"
         "leak:libgtk-\n"
         "leak:libgdk-\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgio-2.0.so\n";
}

extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0:fast_unwind_on_malloc=0";
}
