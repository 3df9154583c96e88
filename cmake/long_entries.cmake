# The CTest entries that take many times what a typical one takes. CTest starts the entries of a
# parallel run by cost, highest first, from the times it keeps in
# Testing/Temporary/CTestCostData.txt; a fresh build tree has none, and then the order is the
# order of declaration, in which these come last and leave a core idle at the end while one of
# them still runs. Their cost puts them first, whatever the times kept (CTest takes an entry's
# COST over its kept time); the setup entries they need start before them.
set(TOLLVANE_LONG_ENTRIES
  "^bench\\.launch$"  # under Wine the longest; alone (RUN_SERIAL), so still last natively
  "^bench\\.memory$"
  "^scripts\\.try_it\\."  # each class's cases take turns in one tree
  "^real_pip\\..*\\.SnapshotInEveryLocale\\."
)
# Above any entry's time in seconds, so that these stay ahead of the times kept.
set(TOLLVANE_LONG_ENTRY_COST 10000)

# The entries of the calling directory, at its end, once all are declared.
function(tollvane_long_entries_first)
  cmake_language(DEFER CALL _tollvane_cost_long_entries)
endfunction()

function(_tollvane_cost_long_entries)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    foreach(pattern IN LISTS TOLLVANE_LONG_ENTRIES)
      if(test MATCHES "${pattern}")
        set_tests_properties(${test} PROPERTIES COST ${TOLLVANE_LONG_ENTRY_COST})
        break()
      endif()
    endforeach()
  endforeach()
endfunction()
