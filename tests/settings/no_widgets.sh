#!/bin/sh
# no_widgets.sh <program linking the settings layer> "<the layer's link libraries>"
status=0
case " $2 " in
  *Widgets*|*Qt6::Gui*|*kelvarin_shell*)
    echo "the settings layer links: $2"
    status=1 ;;
esac
if readelf -d "$1" | grep -E 'NEEDED.*libQt6(Widgets|Gui)'; then
  echo "$1 loads the libraries above"
  status=1
fi
exit $status
