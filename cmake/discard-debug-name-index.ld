/* The name index GCC writes beside split debug information, left out of the linked program. */
SECTIONS {
  /DISCARD/ : { *(.debug_gnu_pubnames) *(.debug_gnu_pubtypes) }
} INSERT AFTER .text;
