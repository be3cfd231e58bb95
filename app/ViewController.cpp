/*
 * Once the base class has loaded the view, the root view and this controller are handed to the
 * shared Kxdl SDK.
 */
#include "app/ViewController.h"

#include "app/KxdlSdk.h"

void ViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    KxdlSdk::getKxdlSdk()->initKx(view(), self<ui::ViewController>());
}
