/* The shared library is made of the host archive as a whole; this file only
   gives the library target a source of its own. */
typedef int vorne_backend_translation_unit_is_not_empty;
