/* Lays out hwport.dll as code and export table only. The default script
   would add an empty import table and the C runtime's constructor lists;
   this DLL has neither a runtime nor anything to import. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text) *(.text.*) *(.text$*)
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
  }
  /* Empty, but it keeps the DLL relocatable: without it the linker marks
     the image as fixed to its preferred base address. */
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ : { *(*) }
}
