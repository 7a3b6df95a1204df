/*
 * Lets the framework create the document at run time; Serialize leaves any archive untouched.
 */
#include "collection/tessdoc.h"

IMPLEMENT_DYNCREATE(CTessellaDoc, CDocument)

BEGIN_MESSAGE_MAP(CTessellaDoc, CDocument)
END_MESSAGE_MAP()

BOOL CTessellaDoc::OnNewDocument()
{
    return CDocument::OnNewDocument() ? TRUE : FALSE;
}

void CTessellaDoc::Serialize(CArchive&)
{
    // Nothing is stored or loaded.
}
