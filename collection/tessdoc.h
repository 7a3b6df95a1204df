// The document: it holds nothing; its path is the last picture opened, which is how every
// picture reaches the recent-file list.
#pragma once

#include "platform/framework/framework.h"

class CTessellaDoc : public CDocument {
    DECLARE_DYNCREATE(CTessellaDoc)
public:
    BOOL OnNewDocument() override;
    void Serialize(CArchive& ar) override;

    DECLARE_MESSAGE_MAP()
};
