#pragma once

#include <windows.h>

#include <memory>

#include "app/controller.h"

namespace quorvel {

// The one controller, made when the dialog is initialised and gone once it closes.
extern std::unique_ptr<Controller> control;

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quorvel
