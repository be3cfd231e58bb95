// DARIRedudERIShareInfo: a share request as the game would describe it to the channel.
#pragma once

#include "platform/foundation/Value.h"

class DARIRedudERIShareInfo : public ns::Object {
public:
    float width = 0;
    float height = 0;
    ns::Value type, title, content, imgPath, filePath, imgUrl, sencetype, url, shareTo, extenal;
};
