dnl tolvex: RFC client and server functions for PHP.

PHP_ARG_ENABLE([tolvex],
  [whether to enable tolvex support],
  [AS_HELP_STRING([--enable-tolvex], [Enable tolvex support])],
  [yes])

PHP_ARG_WITH([tolvex-rfc],
  [for the RFC library to link],
  [AS_HELP_STRING([[--with-tolvex-rfc[=DIR]]],
    [Link the RFC library librfc from DIR (DIR/lib or DIR) instead of compiling the bundled rfclib])],
  [no],
  [no])

if test "$PHP_TOLVEX" != "no"; then
  PHP_REQUIRE_CXX()

  dnl Every .cpp of the module's directories; rfclib's only when it is bundled.
  tolvex_srcdir="${abs_srcdir:-.}"
  tolvex_sources=""
  for d in module client server cal sal; do
    for f in $tolvex_srcdir/$d/*.cpp; do
      test -f "$f" && tolvex_sources="$tolvex_sources $d/`basename $f`"
    done
  done

  if test "$PHP_TOLVEX_RFC" != "no" && test "$PHP_TOLVEX_RFC" != "yes"; then
    AC_MSG_CHECKING([for librfc in $PHP_TOLVEX_RFC])
    if test -f "$PHP_TOLVEX_RFC/lib/librfc.so" || test -f "$PHP_TOLVEX_RFC/lib/librfc.a"; then
      tolvex_rfc_libdir="$PHP_TOLVEX_RFC/lib"
    elif test -f "$PHP_TOLVEX_RFC/librfc.so" || test -f "$PHP_TOLVEX_RFC/librfc.a"; then
      tolvex_rfc_libdir="$PHP_TOLVEX_RFC"
    else
      AC_MSG_ERROR([no librfc.so or librfc.a in $PHP_TOLVEX_RFC or $PHP_TOLVEX_RFC/lib])
    fi
    AC_MSG_RESULT([$tolvex_rfc_libdir])
    PHP_ADD_LIBRARY_WITH_PATH(rfc, $tolvex_rfc_libdir, TOLVEX_SHARED_LIBADD)
  else
    dnl The bundled library: its sources and the protocol's are compiled into the module.
    for d in rfclib wire; do
      for f in $tolvex_srcdir/$d/*.cpp; do
        tolvex_sources="$tolvex_sources $d/`basename $f`"
      done
    done
  fi

  PHP_ADD_LIBRARY(stdc++, 1, TOLVEX_SHARED_LIBADD)
  PHP_ADD_LIBRARY(pthread, 1, TOLVEX_SHARED_LIBADD)
  PHP_SUBST(TOLVEX_SHARED_LIBADD)
  PHP_NEW_EXTENSION(tolvex, $tolvex_sources, $ext_shared,,
    [-std=c++17 -I@ext_srcdir@ -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers -DZEND_ENABLE_STATIC_TSRMLS_CACHE=1],
    cxx)
  PHP_ADD_BUILD_DIR($ext_builddir/module)
  PHP_ADD_BUILD_DIR($ext_builddir/client)
  PHP_ADD_BUILD_DIR($ext_builddir/server)
  PHP_ADD_BUILD_DIR($ext_builddir/cal)
  PHP_ADD_BUILD_DIR($ext_builddir/sal)
  PHP_ADD_BUILD_DIR($ext_builddir/rfclib)
  PHP_ADD_BUILD_DIR($ext_builddir/wire)
fi
