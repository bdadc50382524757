/* The static records of the sanitizers' checks and AddressSanitizer's descriptors of globals
   (compiled with -fdata-sections, each in a section of its own), gathered page-aligned into a
   read-only segment; cmake/sanitizer_records.cpp makes it writable at start. Records in
   .data.rel.* (not .local) may point into shared libraries: the loader would have to write
   them, so the few of those stay where they were. */
SECTIONS {
  .sanitizer_records (READONLY) : ALIGN(CONSTANT(MAXPAGESIZE)) {
    tarq_sanitizer_records_begin = .;
    *(.data.rel.local..Lubsan_* .data..Lubsan_*)
    *(.data.rel.local..LASAN* .data..LASAN*)
    . = ALIGN(CONSTANT(MAXPAGESIZE));
    tarq_sanitizer_records_end = .;
  }
}
INSERT AFTER .rodata;
