      var mouseHasMoved = false;
      function DismissPopup() {
        nativeInterface.OnPopupMenuDismissed(nativeInterface.popupMenuControl);
      }
      function OnItemMouseOver(item) {
        if (mouseHasMoved) {
          document.getElementById("DropDownList").value = item.value;
        }
      }
      function OnItemClick(itemClicked) {
        if (!itemClicked.disabled) {
          nativeInterface.OnPopupMenuItemSelected(nativeInterface.popupMenuControl, itemClicked.value);
        }
      }
      function OnDropDownKeyPress(dropdown, e) {
        if (e.keyCode == 13) {
          nativeInterface.OnPopupMenuItemSelected(nativeInterface.popupMenuControl, dropdown.value);
        }
      }
      // The list takes the keys at once, whether or not the engine honours autofocus.
      window.addEventListener("load", function () {
        document.getElementById("DropDownList").focus();
      });
