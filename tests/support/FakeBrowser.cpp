// The interfaces are used through their C vtables, so that each fake fills
// the few slots it serves and leaves the rest to one shared function.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <shlobj.h>
#include <shlguid.h>
#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include "FakeBrowser.h"
#include "ComBSTR.h"

#ifndef _WIN64
#error "The fakes share one function across slots of any signature: 64-bit only"
#endif

namespace {

// Every slot that a fake does not serve points here, whatever that slot's declared parameters are,
// so a call to any of them returns E_NOTIMPL.
HRESULT STDMETHODCALLTYPE NotImplemented() { return E_NOTIMPL; }

// A vtable whose every slot answers E_NOTIMPL, to be filled in by name.
template <class V>
V Unimplemented() {
  // Left uninitialised on purpose, because the loop below writes every pointer-sized slot of the
  // table.
  V table;
  void** slots = reinterpret_cast<void**>(&table);
  // A COM C vtable is a struct made only of function pointers, so sizeof(V) / sizeof(void*) is its
  // slot count. For example, a 40-byte table holds 5 slots on this 64-bit build.
  for (size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&NotImplemented);
  return table;
}

// The object behind one of its interface faces.
template <class Faces, class Whole, size_t Offset>
Whole* From(void* face) {
  // Steps back from the face to the start of the Faces struct, then down-casts to the object that
  // derives from it. For example, &n->element minus offsetof(NodeFaces, element) gives n's
  // NodeFaces part, which static_cast turns into n.
  return static_cast<Whole*>(reinterpret_cast<Faces*>(static_cast<char*>(face) - Offset));
}

}  // namespace

namespace FakeDom {

// The interface faces that every node carries, each with its own vtable pointer. A text node still
// holds the element and style faces, but NodeQuery never hands them out for it.
struct NodeFaces {
  IHTMLDOMNode node;
  IHTMLElement element;
  IHTMLDOMTextNode text;
  IHTMLStyle style;
};

// One document object answers as the document (through two interfaces), its window and the
// window's current event. The window and event faces are reached only through get_parentWindow and
// get_event, never by QueryInterface on the document.
struct DocumentFaces {
  IHTMLDocument2 doc2;
  IHTMLDocument3 doc3;
  IHTMLWindow2 window;
  IHTMLEventObj event;
};

// A string held by the page's text store; never changed once stored.
struct Span {
  // Points into the document's blocks, or at this literal until something is stored, so the text
  // outlives any caller's buffer.
  const wchar_t* text = L"";
  size_t length = 0;
  std::wstring Str() const { return std::wstring(text, length); }
  // Compares lengths before contents, so a stored "DIV" never matches "DIVX", and wmemcmp never
  // reads past the stored text.
  bool operator==(const wchar_t* other) const {
    return wcslen(other) == length && wmemcmp(text, other, length) == 0;
  }
};

// Nodes live as long as their page: their counts are the page's.
struct Node : NodeFaces {
  // Its owner, whose single count stands for every face of every node.
  Document* document = nullptr;
  bool isText = false;
  // name is the upper-cased tag, data the text of a text node, and id and css whatever was last
  // put. Each span points into the document's store.
  Span name, data, id, css;
  Node *parent = nullptr, *first = nullptr, *last = nullptr, *prev = nullptr, *next = nullptr;
};

// Nodes are placement-constructed inside blocks and never destroyed one by one. A member with a
// destructor would therefore never run it.
static_assert(std::is_trivially_destructible<Node>::value, "nodes are dropped with their block");

typedef std::unique_ptr<char[]> Block;
// Each block is 256 KiB. Any carve larger than this goes to Document::large instead.
const size_t kBlockSize = 256 * 1024;

// Blocks of released pages, kept for the next page: fresh memory costs a
// page fault every few nodes, which would outweigh the work the page stands
// in for. Bounded; any thread.
class BlockCache {
public:
  // Reuses the most recently returned block when one is kept, and otherwise allocates a fresh one.
  // Its contents are never cleared, so callers must initialise what they carve.
  Block Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_free.empty()) return Block(new char[kBlockSize]);
    Block block = std::move(m_free.back());
    m_free.pop_back();
    return block;
  }
  // Takes ownership of every block in the vector and keeps them while fewer than kKept are held.
  // The blocks past the limit are still owned by the vector and are freed by clear().
  void Give(std::vector<Block>* blocks) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (Block& block : *blocks)
      if (m_free.size() < kKept) m_free.push_back(std::move(block));
    blocks->clear();
  }

private:
  // With 256 KiB blocks, this bounds the cache at 32 MiB.
  static const size_t kKept = 128;
  std::mutex m_lock;
  std::vector<Block> m_free;
};
BlockCache g_blocks;

// Nodes and strings are carved from blocks that live as long as the page: a
// highlighted page makes a few nodes and strings per number, and an
// allocation for each would outweigh the work the page stands in for.
struct Document : DocumentFaces {
  // Starts at one for the creator, which gives it back through FakeDom::Release. The count is a
  // plain LONG changed without interlocking, so one thread at a time must touch a page.
  LONG refs = 1;
  std::vector<Block> blocks;  // from g_blocks, given back with the page
  std::vector<Block> large;   // a text larger than a block, alone
  // The next unused byte of blocks.back(). Bytes left over in earlier blocks are abandoned.
  char* free = nullptr;
  size_t left = 0;
  Node* root = nullptr;
  // Set only while CallClickHandler runs, for V_get_srcElement to report.
  Node* clickSource = nullptr;
  const wchar_t* eventType = nullptr;  // null while no event is under way
  // Holds one reference, which is taken in put_onclick and dropped on replacement or in the
  // destructor.
  IDispatch* onclick = nullptr;
  // Nodes need no teardown, because of the static_assert. Blocks return to the cache, while
  // `large` frees its allocations through its own destructor.
  ~Document() {
    if (onclick) onclick->lpVtbl->Release(onclick);
    g_blocks.Give(&blocks);
  }
  // Uninitialised room for size bytes, aligned for any node.
  void* Carve(size_t size) {
    // Rounds up to the alignment of Node, which is 8 here because of its pointers. A 6-byte string
    // then takes 8 bytes, so the next carve can still hold a Node.
    size = (size + alignof(Node) - 1) & ~(alignof(Node) - 1);
    // A text bigger than a block gets its own allocation, which is never handed to the cache.
    if (size > kBlockSize) {
      large.emplace_back(new char[size]);
      return large.back().get();
    }
    // When the current block cannot fit the request, a whole new block is started and the old tail
    // is abandoned. For example, with 100 bytes left, a 160-byte Node opens a new block.
    if (size > left) {
      blocks.push_back(g_blocks.Take());
      free = blocks.back().get();
      left = kBlockSize;
    }
    void* room = free;
    free += size;
    left -= size;
    return room;
  }
};

namespace {

// Maps a node face pointer back to its node. member must name the face that the pointer really is,
// or the offset is wrong.
#define NODE_OF(face, member) From<NodeFaces, Node, offsetof(NodeFaces, member)>(face)
#define DOC_OF(face, member) From<DocumentFaces, Document, offsetof(DocumentFaces, member)>(face)

// A copy of the text in the page's store; the caller may still change it
// before handing the span out.
wchar_t* StoreText(Document* d, const wchar_t* text, size_t length, Span* span) {
  // Asks for a length of zero characters when the text is empty. In that case nothing is copied.
  wchar_t* copy = static_cast<wchar_t*>(d->Carve(length * sizeof(wchar_t)));
  if (length) wmemcpy(copy, text, length);
  span->text = copy;
  span->length = length;
  return copy;
}

// A null BSTR is stored as an empty string, and the length comes from SysStringLen, so embedded
// nulls are kept.
void StoreBstr(Document* d, BSTR text, Span* span) {
  StoreText(d, text ? text : L"", text ? ::SysStringLen(text) : 0, span);
}

// Upper-cases the copy in place, so the caller's text is left as it was. This is how tag names are
// stored, and how FindElement and CountElements expect them.
wchar_t* StoreUpper(Document* d, const wchar_t* text, size_t length, Span* span) {
  wchar_t* copy = StoreText(d, text, length, span);
  if (length) ::CharUpperBuffW(copy, static_cast<DWORD>(length));
  return copy;
}

// Returns a new BSTR that the caller must free. It is built from the span's length, so the span
// needs no terminator.
BSTR Copy(const Span& span) { return ::SysAllocStringLen(span.text, static_cast<UINT>(span.length)); }

// Every node face and every document face counts here. The page is deleted when the last reference
// is released, together with all of its nodes.
ULONG AddRefDocument(Document* d) { return static_cast<ULONG>(++d->refs); }
ULONG ReleaseDocument(Document* d) {
  LONG count = --d->refs;
  if (count == 0) delete d;
  return static_cast<ULONG>(count);
}

// Sets the out pointer to null before any check, as the COM rules require. On success it adds one
// page reference.
HRESULT NodeQuery(Node* n, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown and IDispatch always give the node face. Element and style faces are given only for
  // elements, and the text face only for text nodes. So a text node refuses IHTMLElement, and an
  // element refuses IHTMLDOMTextNode.
  if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch) || ::IsEqualIID(iid, IID_IHTMLDOMNode))
    *ppv = &n->node;
  else if (!n->isText && ::IsEqualIID(iid, IID_IHTMLElement))
    *ppv = &n->element;
  else if (n->isText && ::IsEqualIID(iid, IID_IHTMLDOMTextNode))
    *ppv = &n->text;
  else if (!n->isText && ::IsEqualIID(iid, IID_IHTMLStyle))
    *ppv = &n->style;
  if (!*ppv) return E_NOINTERFACE;
  AddRefDocument(n->document);
  return S_OK;
}

// Our node behind any of its faces, or null for somebody else's object.
Node* NodeOfUnknown(IUnknown* unknown) {
  if (!unknown) return nullptr;
  IHTMLDOMNode* face = nullptr;
  // Any object that answers IHTMLDOMNode is taken for one of these nodes and mapped back by
  // offset.
  if (FAILED(unknown->lpVtbl->QueryInterface(unknown, IID_IHTMLDOMNode, reinterpret_cast<void**>(&face))) || !face)
    return nullptr;
  Node* n = NODE_OF(face, node);
  // Drops the reference that QueryInterface just added. The caller only needs the pointer, and the
  // caller's own reference on the argument keeps the page alive.
  ReleaseDocument(n->document);
  return n;
}

// Used for out parameters: a null link stays null, and otherwise the caller receives one page
// reference.
IHTMLDOMNode* Give(Node* n) {
  if (!n) return nullptr;
  AddRefDocument(n->document);
  return &n->node;
}

// Leaves a node with no parent untouched. Otherwise it splices the node out of its sibling list
// and clears all of its links.
void Unlink(Node* child) {
  Node* parent = child->parent;
  // The two conditional lvalues below patch either the neighbour or the parent's end pointer. For
  // example, removing B from A,B,C sets A->next to C and C->prev to A, while removing A sets
  // parent->first to B.
  if (!parent) return;
  (child->prev ? child->prev->next : parent->first) = child->next;
  (child->next ? child->next->prev : parent->last) = child->prev;
  child->parent = child->prev = child->next = nullptr;
}

// Inserts child before ref (at the end for null), taking it from where it was.
void Link(Node* parent, Node* child, Node* ref) {
  // Unlinking first lets a node move within the same parent. It also makes ref->prev, read next,
  // already reflect the removal.
  Unlink(child);
  child->parent = parent;
  child->next = ref;
  // With a null ref, the child goes after the current last child. Otherwise it goes between
  // ref->prev and ref, and the two assignments below update whichever neighbour or end pointer is
  // affected.
  child->prev = ref ? ref->prev : parent->last;
  (child->prev ? child->prev->next : parent->first) = child;
  (ref ? ref->prev : parent->last) = child;
}

// Declared early because splitText creates nodes before the vtables it uses are defined.
Node* NewNode(Document* d, bool isText);

// --- IHTMLDOMNode
HRESULT STDMETHODCALLTYPE N_QueryInterface(IHTMLDOMNode* t, REFIID iid, void** ppv) {
  return NodeQuery(NODE_OF(t, node), iid, ppv);
}
ULONG STDMETHODCALLTYPE N_AddRef(IHTMLDOMNode* t) { return AddRefDocument(NODE_OF(t, node)->document); }
ULONG STDMETHODCALLTYPE N_Release(IHTMLDOMNode* t) { return ReleaseDocument(NODE_OF(t, node)->document); }
// Reports 3 for text and 1 for element, the DOM nodeType numbers.
HRESULT STDMETHODCALLTYPE N_get_nodeType(IHTMLDOMNode* t, LONG* type) {
  *type = NODE_OF(t, node)->isText ? 3 : 1;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_get_parentNode(IHTMLDOMNode* t, IHTMLDOMNode** out) {
  *out = Give(NODE_OF(t, node)->parent);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_hasChildNodes(IHTMLDOMNode* t, VARIANT_BOOL* out) {
  *out = NODE_OF(t, node)->first ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_get_firstChild(IHTMLDOMNode* t, IHTMLDOMNode** out) {
  *out = Give(NODE_OF(t, node)->first);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_get_lastChild(IHTMLDOMNode* t, IHTMLDOMNode** out) {
  *out = Give(NODE_OF(t, node)->last);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_get_nextSibling(IHTMLDOMNode* t, IHTMLDOMNode** out) {
  *out = Give(NODE_OF(t, node)->next);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_get_previousSibling(IHTMLDOMNode* t, IHTMLDOMNode** out) {
  *out = Give(NODE_OF(t, node)->prev);
  return S_OK;
}
// Text nodes report "#text". Elements report their stored tag, which is already upper-case.
HRESULT STDMETHODCALLTYPE N_get_nodeName(IHTMLDOMNode* t, BSTR* out) {
  Node* n = NODE_OF(t, node);
  *out = n->isText ? ::SysAllocString(L"#text") : Copy(n->name);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_appendChild(IHTMLDOMNode* t, IHTMLDOMNode* child, IHTMLDOMNode** out) {
  Node* parent = NODE_OF(t, node);
  Node* c = NodeOfUnknown(reinterpret_cast<IUnknown*>(child));
  // Refuses a null child or one that is not a node, and refuses to give a text node children. The
  // append itself moves the child from any earlier parent.
  if (!c || parent->isText) return E_INVALIDARG;
  Link(parent, c, nullptr);
  if (out) *out = Give(c);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE N_insertBefore(IHTMLDOMNode* t, IHTMLDOMNode* child, VARIANT ref, IHTMLDOMNode** out) {
  Node* parent = NODE_OF(t, node);
  Node* c = NodeOfUnknown(reinterpret_cast<IUnknown*>(child));
  Node* r = nullptr;
  // A reference that is not an object, such as VT_NULL or VT_EMPTY, leaves r null, so the child is
  // appended at the end.
  if (ref.vt == VT_DISPATCH || ref.vt == VT_UNKNOWN) r = NodeOfUnknown(ref.punkVal);
  // A reference node must already be a child of this parent, otherwise Link would splice into a
  // foreign list.
  if (!c || parent->isText || (r && r->parent != parent)) return E_INVALIDARG;
  Link(parent, c, r);
  if (out) *out = Give(c);
  return S_OK;
}

// --- IHTMLDOMTextNode
HRESULT STDMETHODCALLTYPE T_QueryInterface(IHTMLDOMTextNode* t, REFIID iid, void** ppv) {
  return NodeQuery(NODE_OF(t, text), iid, ppv);
}
ULONG STDMETHODCALLTYPE T_AddRef(IHTMLDOMTextNode* t) { return AddRefDocument(NODE_OF(t, text)->document); }
ULONG STDMETHODCALLTYPE T_Release(IHTMLDOMTextNode* t) { return ReleaseDocument(NODE_OF(t, text)->document); }
HRESULT STDMETHODCALLTYPE T_toString(IHTMLDOMTextNode* t, BSTR* out) {
  *out = Copy(NODE_OF(t, text)->data);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE T_put_data(IHTMLDOMTextNode* t, BSTR in) {
  Node* n = NODE_OF(t, text);
  StoreBstr(n->document, in, &n->data);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE T_get_length(IHTMLDOMTextNode* t, LONG* out) {
  *out = static_cast<LONG>(NODE_OF(t, text)->data.length);
  return S_OK;
}
// Keeps the first offset characters in this node and puts the rest into a new text node just after
// it. For example, "abcdef" split at 2 leaves "ab" and returns "cdef".
HRESULT STDMETHODCALLTYPE T_splitText(IHTMLDOMTextNode* t, LONG offset, IHTMLDOMNode** out) {
  Node* n = NODE_OF(t, text);
  // An offset equal to the length is allowed and yields an empty second node. Anything below zero
  // or above the length is refused before any allocation.
  if (offset < 0 || static_cast<size_t>(offset) > n->data.length) return E_INVALIDARG;
  Node* rest = NewNode(n->document, true);
  // Copies the tail before the length is cut, while the whole text is still described by the span.
  StoreText(n->document, n->data.text + offset, n->data.length - offset, &rest->data);
  // Only the length shrinks. Stored text never changes, so this node's span keeps pointing at the
  // same characters.
  n->data.length = static_cast<size_t>(offset);
  // A node with no parent leaves the new node detached, though it is still returned to the caller.
  if (n->parent) Link(n->parent, rest, n->next);
  *out = Give(rest);
  return S_OK;
}

// --- IHTMLElement
HRESULT STDMETHODCALLTYPE E_QueryInterface(IHTMLElement* t, REFIID iid, void** ppv) {
  return NodeQuery(NODE_OF(t, element), iid, ppv);
}
ULONG STDMETHODCALLTYPE E_AddRef(IHTMLElement* t) { return AddRefDocument(NODE_OF(t, element)->document); }
ULONG STDMETHODCALLTYPE E_Release(IHTMLElement* t) { return ReleaseDocument(NODE_OF(t, element)->document); }
HRESULT STDMETHODCALLTYPE E_put_id(IHTMLElement* t, BSTR in) {
  Node* n = NODE_OF(t, element);
  StoreBstr(n->document, in, &n->id);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE E_get_id(IHTMLElement* t, BSTR* out) {
  *out = Copy(NODE_OF(t, element)->id);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE E_get_tagName(IHTMLElement* t, BSTR* out) {
  *out = Copy(NODE_OF(t, element)->name);
  return S_OK;
}
// The style lives on the same node, so handing it out costs one page reference like any other
// face.
HRESULT STDMETHODCALLTYPE E_get_style(IHTMLElement* t, IHTMLStyle** out) {
  Node* n = NODE_OF(t, element);
  AddRefDocument(n->document);
  *out = &n->style;
  return S_OK;
}

// --- IHTMLStyle
HRESULT STDMETHODCALLTYPE S_QueryInterface(IHTMLStyle* t, REFIID iid, void** ppv) {
  return NodeQuery(NODE_OF(t, style), iid, ppv);
}
ULONG STDMETHODCALLTYPE S_AddRef(IHTMLStyle* t) { return AddRefDocument(NODE_OF(t, style)->document); }
ULONG STDMETHODCALLTYPE S_Release(IHTMLStyle* t) { return ReleaseDocument(NODE_OF(t, style)->document); }
HRESULT STDMETHODCALLTYPE S_put_cssText(IHTMLStyle* t, BSTR in) {
  Node* n = NODE_OF(t, style);
  StoreBstr(n->document, in, &n->css);
  return S_OK;
}

// Built once at static initialisation. Every slot not named here keeps NotImplemented.
const IHTMLDOMNodeVtbl kNodeVtbl = [] {
  IHTMLDOMNodeVtbl v = Unimplemented<IHTMLDOMNodeVtbl>();
  v.QueryInterface = N_QueryInterface;
  v.AddRef = N_AddRef;
  v.Release = N_Release;
  v.get_nodeType = N_get_nodeType;
  v.get_parentNode = N_get_parentNode;
  v.hasChildNodes = N_hasChildNodes;
  v.get_firstChild = N_get_firstChild;
  v.get_lastChild = N_get_lastChild;
  v.get_nextSibling = N_get_nextSibling;
  v.get_previousSibling = N_get_previousSibling;
  v.get_nodeName = N_get_nodeName;
  v.appendChild = N_appendChild;
  v.insertBefore = N_insertBefore;
  return v;
}();
const IHTMLDOMTextNodeVtbl kTextVtbl = [] {
  IHTMLDOMTextNodeVtbl v = Unimplemented<IHTMLDOMTextNodeVtbl>();
  v.QueryInterface = T_QueryInterface;
  v.AddRef = T_AddRef;
  v.Release = T_Release;
  v.toString = T_toString;
  // get_data shares toString, because both return a copy of the node's data.
  v.get_data = T_toString;
  v.put_data = T_put_data;
  v.get_length = T_get_length;
  v.splitText = T_splitText;
  return v;
}();
const IHTMLElementVtbl kElementVtbl = [] {
  IHTMLElementVtbl v = Unimplemented<IHTMLElementVtbl>();
  v.QueryInterface = E_QueryInterface;
  v.AddRef = E_AddRef;
  v.Release = E_Release;
  v.put_id = E_put_id;
  v.get_id = E_get_id;
  v.get_tagName = E_get_tagName;
  v.get_style = E_get_style;
  return v;
}();
const IHTMLStyleVtbl kStyleVtbl = [] {
  IHTMLStyleVtbl v = Unimplemented<IHTMLStyleVtbl>();
  v.QueryInterface = S_QueryInterface;
  v.AddRef = S_AddRef;
  v.Release = S_Release;
  v.put_cssText = S_put_cssText;
  return v;
}();

// Carves room from the page and constructs the node there with its member defaults. It then points
// each face at its shared table and returns the node with no reference taken.
Node* NewNode(Document* d, bool isText) {
  // The node is never deleted on its own. Its memory goes back to the cache only with its page.
  Node* made = new (d->Carve(sizeof(Node))) Node;
  made->node.lpVtbl = const_cast<IHTMLDOMNodeVtbl*>(&kNodeVtbl);
  made->element.lpVtbl = const_cast<IHTMLElementVtbl*>(&kElementVtbl);
  made->text.lpVtbl = const_cast<IHTMLDOMTextNodeVtbl*>(&kTextVtbl);
  made->style.lpVtbl = const_cast<IHTMLStyleVtbl*>(&kStyleVtbl);
  made->document = d;
  made->isText = isText;
  return made;
}

// --- Document, its window and the window's current event.
HRESULT DocumentQuery(Document* d, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IHTMLDocument and IHTMLDocument2 share the doc2 face, which also serves as the page's
  // IDispatch.
  if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch) || ::IsEqualIID(iid, IID_IHTMLDocument) ||
      ::IsEqualIID(iid, IID_IHTMLDocument2))
    *ppv = &d->doc2;
  else if (::IsEqualIID(iid, IID_IHTMLDocument3))
    *ppv = &d->doc3;
  if (!*ppv) return E_NOINTERFACE;
  AddRefDocument(d);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE D2_QueryInterface(IHTMLDocument2* t, REFIID iid, void** ppv) {
  return DocumentQuery(DOC_OF(t, doc2), iid, ppv);
}
ULONG STDMETHODCALLTYPE D2_AddRef(IHTMLDocument2* t) { return AddRefDocument(DOC_OF(t, doc2)); }
ULONG STDMETHODCALLTYPE D2_Release(IHTMLDocument2* t) { return ReleaseDocument(DOC_OF(t, doc2)); }
// Returns the window face of this same object, with one page reference.
HRESULT STDMETHODCALLTYPE D2_get_parentWindow(IHTMLDocument2* t, IHTMLWindow2** out) {
  Document* d = DOC_OF(t, doc2);
  AddRefDocument(d);
  *out = &d->window;
  return S_OK;
}
// Creates an unattached element. Its tag is stored upper-case, and a null tag becomes an empty
// tag.
HRESULT STDMETHODCALLTYPE D2_createElement(IHTMLDocument2* t, BSTR tag, IHTMLElement** out) {
  Node* n = NewNode(DOC_OF(t, doc2), false);
  // The length comes from the BSTR, so a tag with an embedded null keeps its full length.
  StoreUpper(n->document, tag ? tag : L"", tag ? ::SysStringLen(tag) : 0, &n->name);
  AddRefDocument(n->document);
  *out = &n->element;
  return S_OK;
}
// A VARIANT that does not hold an IDispatch, such as VT_NULL, clears the handler.
HRESULT STDMETHODCALLTYPE D2_put_onclick(IHTMLDocument2* t, VARIANT handler) {
  Document* d = DOC_OF(t, doc2);
  IDispatch* made = handler.vt == VT_DISPATCH ? handler.pdispVal : nullptr;
  // The new handler is AddRef'd before the old one is released, so setting the same handler twice
  // never lets its count reach zero in between.
  if (made) made->lpVtbl->AddRef(made);
  if (d->onclick) d->onclick->lpVtbl->Release(d->onclick);
  d->onclick = made;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE D3_QueryInterface(IHTMLDocument3* t, REFIID iid, void** ppv) {
  return DocumentQuery(DOC_OF(t, doc3), iid, ppv);
}
ULONG STDMETHODCALLTYPE D3_AddRef(IHTMLDocument3* t) { return AddRefDocument(DOC_OF(t, doc3)); }
ULONG STDMETHODCALLTYPE D3_Release(IHTMLDocument3* t) { return ReleaseDocument(DOC_OF(t, doc3)); }
// NewDocument always sets root, so this never returns null.
HRESULT STDMETHODCALLTYPE D3_get_documentElement(IHTMLDocument3* t, IHTMLElement** out) {
  Document* d = DOC_OF(t, doc3);
  AddRefDocument(d);
  *out = &d->root->element;
  return S_OK;
}
// Answers only its own interfaces. IHTMLDocument2 is not reachable from the window this way.
HRESULT STDMETHODCALLTYPE W_QueryInterface(IHTMLWindow2* t, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IDispatch) && !::IsEqualIID(iid, IID_IHTMLWindow2))
    return E_NOINTERFACE;
  *ppv = t;
  AddRefDocument(DOC_OF(t, window));
  return S_OK;
}
ULONG STDMETHODCALLTYPE W_AddRef(IHTMLWindow2* t) { return AddRefDocument(DOC_OF(t, window)); }
ULONG STDMETHODCALLTYPE W_Release(IHTMLWindow2* t) { return ReleaseDocument(DOC_OF(t, window)); }
// Outside CallClickHandler there is no event, and the call returns S_OK with a null event.
HRESULT STDMETHODCALLTYPE W_get_event(IHTMLWindow2* t, IHTMLEventObj** out) {
  Document* d = DOC_OF(t, window);
  *out = nullptr;
  // eventType is the marker for an event in progress. clickSource alone may be null even during an
  // event.
  if (!d->eventType) return S_OK;
  AddRefDocument(d);
  *out = &d->event;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE V_QueryInterface(IHTMLEventObj* t, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IDispatch) && !::IsEqualIID(iid, IID_IHTMLEventObj))
    return E_NOINTERFACE;
  *ppv = t;
  AddRefDocument(DOC_OF(t, event));
  return S_OK;
}
ULONG STDMETHODCALLTYPE V_AddRef(IHTMLEventObj* t) { return AddRefDocument(DOC_OF(t, event)); }
ULONG STDMETHODCALLTYPE V_Release(IHTMLEventObj* t) { return ReleaseDocument(DOC_OF(t, event)); }
// Gives a null source when the handler was called with no node or with a text node, since a text
// node has no element face to give.
HRESULT STDMETHODCALLTYPE V_get_srcElement(IHTMLEventObj* t, IHTMLElement** out) {
  Document* d = DOC_OF(t, event);
  *out = nullptr;
  if (d->clickSource && !d->clickSource->isText) {
    AddRefDocument(d);
    *out = &d->clickSource->element;
  }
  return S_OK;
}

// Outside an event this returns an empty BSTR rather than null.
HRESULT STDMETHODCALLTYPE V_get_type(IHTMLEventObj* t, BSTR* out) {
  Document* d = DOC_OF(t, event);
  *out = ::SysAllocString(d->eventType ? d->eventType : L"");
  return S_OK;
}

// Only the document slots that the fake serves are filled here. Properties such as body or title
// answer E_NOTIMPL.
const IHTMLDocument2Vtbl kDoc2Vtbl = [] {
  IHTMLDocument2Vtbl v = Unimplemented<IHTMLDocument2Vtbl>();
  v.QueryInterface = D2_QueryInterface;
  v.AddRef = D2_AddRef;
  v.Release = D2_Release;
  v.get_parentWindow = D2_get_parentWindow;
  v.createElement = D2_createElement;
  v.put_onclick = D2_put_onclick;
  return v;
}();
const IHTMLDocument3Vtbl kDoc3Vtbl = [] {
  IHTMLDocument3Vtbl v = Unimplemented<IHTMLDocument3Vtbl>();
  v.QueryInterface = D3_QueryInterface;
  v.AddRef = D3_AddRef;
  v.Release = D3_Release;
  v.get_documentElement = D3_get_documentElement;
  return v;
}();
const IHTMLWindow2Vtbl kWindowVtbl = [] {
  IHTMLWindow2Vtbl v = Unimplemented<IHTMLWindow2Vtbl>();
  v.QueryInterface = W_QueryInterface;
  v.AddRef = W_AddRef;
  v.Release = W_Release;
  v.get_event = W_get_event;
  return v;
}();
const IHTMLEventObjVtbl kEventVtbl = [] {
  IHTMLEventObjVtbl v = Unimplemented<IHTMLEventObjVtbl>();
  v.QueryInterface = V_QueryInterface;
  v.AddRef = V_AddRef;
  v.Release = V_Release;
  v.get_srcElement = V_get_srcElement;
  v.get_type = V_get_type;
  return v;
}();

// Recurses once per level of nesting. Text and id are written exactly as stored. For example, P
// with id "x" holding text "hi" gives <P id="x">hi</P>.
void SerializeInto(Node* n, std::wstring& out) {
  if (n->isText) {
    out.append(n->data.text, n->data.length);
    return;
  }
  // Elements are always written with an explicit closing tag, even when they are empty.
  out += L"<" + n->name.Str();
  // An empty id is left out completely.
  if (n->id.length) out += L" id=\"" + n->id.Str() + L"\"";
  out += L">";
  for (Node* c = n->first; c; c = c->next) SerializeInto(c, out);
  out += L"</" + n->name.Str() + L">";
}

// Document order without recursion: a long page must not exhaust the stack.
template <class Visit>
void Walk(Node* root, Visit visit) {
  // Visits nodes in document order: a node, then its children, then its next sibling. When a node
  // has neither children nor a next sibling, the walk climbs through its parents to the nearest
  // ancestor that has a next sibling.
  Node* n = root;
  while (n) {
    // A visitor that returns false stops the walk immediately.
    if (!visit(n)) return;
    if (n->first) {
      n = n->first;
      continue;
    }
    while (n && n != root && !n->next) n = n->parent;
    // The climb stops at root, so root's own siblings are never visited. For example, under root R
    // with children A (holding A1) and B, the order is R, A, A1, B, and after B the climb reaches
    // R and ends.
    if (!n || n == root) return;
    n = n->next;
  }
}

}  // namespace

// The page starts with one reference for the caller and an HTML root that has no children.
Document* NewDocument() {
  Document* d = new Document;
  d->doc2.lpVtbl = const_cast<IHTMLDocument2Vtbl*>(&kDoc2Vtbl);
  d->doc3.lpVtbl = const_cast<IHTMLDocument3Vtbl*>(&kDoc3Vtbl);
  d->window.lpVtbl = const_cast<IHTMLWindow2Vtbl*>(&kWindowVtbl);
  d->event.lpVtbl = const_cast<IHTMLEventObjVtbl*>(&kEventVtbl);
  // Element already upper-cases the tag, so the root is stored as "HTML".
  d->root = Element(d, L"HTML");
  return d;
}

// Drops the creator's reference. The page survives while any face handed out still holds a
// reference.
void Release(Document* document) { ReleaseDocument(document); }
Node* Root(Document* document) { return document->root; }

// Creates a detached element and takes no reference. tag must be a null-terminated string.
Node* Element(Document* document, const wchar_t* tag) {
  Node* n = NewNode(document, false);
  StoreUpper(document, tag, wcslen(tag), &n->name);
  return n;
}

// Creates a detached text node holding a copy of the given text.
Node* Text(Document* document, const wchar_t* text) {
  Node* n = NewNode(document, true);
  StoreText(document, text, wcslen(text), &n->data);
  return n;
}

// Moves child to the end of parent's children, taking it from its earlier place. It does not check
// that parent is an element.
Node* Append(Node* parent, Node* child) {
  Link(parent, child, nullptr);
  return child;
}

// Serializes node and everything below it. Serializing the root gives the whole page.
std::wstring Serialize(Node* node) {
  std::wstring out;
  SerializeInto(node, out);
  return out;
}

// Finds the match at position index (counting from zero) among elements named name, in document
// order. name must be upper-case to match the stored tags.
Node* FindElement(Document* document, const wchar_t* name, size_t index) {
  Node* found = nullptr;
  Walk(document->root, [&](Node* n) {
    // index is decremented only for matches, because && short-circuits. With index 1, the first
    // match turns 1 into 0 without being chosen, and the second match is chosen. Setting found
    // ends the walk.
    if (!n->isText && n->name == name && index-- == 0) found = n;
    return !found;
  });
  return found;
}

// Counts elements with the exact stored name, so the name must be upper-case.
size_t CountElements(Document* document, const wchar_t* name) {
  size_t count = 0;
  Walk(document->root, [&](Node* n) {
    // The bool test adds one for each match and zero otherwise.
    count += !n->isText && n->name == name;
    return true;
  });
  return count;
}

// Returns the last css text put through the style face, or an empty string if none was put.
std::wstring StyleText(Node* element) { return element->css.Str(); }
// Stores the id as given, with no upper-casing.
void SetId(Node* element, const wchar_t* id) { StoreText(element->document, id, wcslen(id), &element->id); }

// Returns a pointer to the doc2 face without adding a reference. A caller that keeps it must
// AddRef it.
IDispatch* DocumentDispatch(Document* document) { return reinterpret_cast<IDispatch*>(&document->doc2); }

bool HasClickHandler(Document* document) { return document->onclick != nullptr; }

// Runs the handler as a click on element.
HRESULT Click(Document* document, Node* element) { return CallClickHandler(document, element, L"click"); }

// Returns S_FALSE when no handler is set. Otherwise it returns the result of the handler's Invoke.
HRESULT CallClickHandler(Document* document, Node* source, const wchar_t* eventType) {
  if (!document->onclick) return S_FALSE;
  // The source and type are set before the handler runs, so that window.event and its srcElement
  // answer while the call is in progress.
  document->clickSource = source;
  document->eventType = eventType;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  IDispatch* handler = document->onclick;
  // The handler holds its own reference for the call. If the handler replaces document.onclick
  // while it runs, put_onclick's Release does not destroy it mid-Invoke.
  handler->lpVtbl->AddRef(handler);
  // Calls the handler's default member as a method, with no arguments and no result.
  HRESULT hr = handler->lpVtbl->Invoke(handler, DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                                       nullptr, nullptr);
  handler->lpVtbl->Release(handler);
  // Both values are cleared afterwards, so get_event returns null again once the handler returns.
  document->clickSource = nullptr;
  document->eventType = nullptr;
  return hr;
}

}  // namespace FakeDom

namespace FakeBrowser {

// The browser's interface faces, each with its own vtable pointer. The connection point is reached
// only through FindConnectionPoint, never by QueryInterface.
struct BrowserFaces {
  IWebBrowser2 web;
  IConnectionPointContainer points;
  IConnectionPoint point;
  IServiceProvider services;
  IOleWindow window;
};

// One object serves every browser face, all sharing a single reference count.
struct Browser : BrowserFaces {
  // Starts at one for NewBrowser's caller. It is not interlocked.
  LONG refs = 1;
  HWND hwnd = nullptr;
  FakeDom::Document* document = nullptr;  // one reference
  // Sinks are kept by advise cookie, in ascending cookie order, which is the order in which Fire
  // calls them.
  std::map<DWORD, IDispatch*> sinks;      // one reference each
  // Starts at 1, so a cookie of 0 is never issued, and cookies are never reused.
  DWORD nextCookie = 1;
  // Appended to by each Navigate call, in call order.
  std::vector<Navigation> navigations;
  std::vector<std::wstring> bars;
  // Releases every sink still advised and the page it was given, if any.
  ~Browser() {
    for (auto& sink : sinks) sink.second->lpVtbl->Release(sink.second);
    if (document) FakeDom::Release(document);
  }
};

namespace {

// Maps a browser face pointer back to its browser.
#define BROWSER_OF(face, member) From<BrowserFaces, Browser, offsetof(BrowserFaces, member)>(face)

ULONG AddRefBrowser(Browser* b) { return static_cast<ULONG>(++b->refs); }
ULONG ReleaseBrowser(Browser* b) {
  LONG count = --b->refs;
  if (count == 0) delete b;
  return static_cast<ULONG>(count);
}

// Sets the out pointer to null first. On success it adds one browser reference.
HRESULT BrowserQuery(Browser* b, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // All three web browser interfaces share one face, since the fake fills only the IWebBrowser2
  // layout.
  if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch) || ::IsEqualIID(iid, IID_IWebBrowser) ||
      ::IsEqualIID(iid, IID_IWebBrowserApp) || ::IsEqualIID(iid, IID_IWebBrowser2))
    *ppv = &b->web;
  else if (::IsEqualIID(iid, IID_IConnectionPointContainer))
    *ppv = &b->points;
  else if (::IsEqualIID(iid, IID_IServiceProvider))
    *ppv = &b->services;
  else if (::IsEqualIID(iid, IID_IOleWindow))
    *ppv = &b->window;
  if (!*ppv) return E_NOINTERFACE;
  AddRefBrowser(b);
  return S_OK;
}

// Returns an empty string for a null argument or anything other than a BSTR.
std::wstring VariantText(const VARIANT* v) {
  return v && v->vt == VT_BSTR ? BstrText(v->bstrVal) : std::wstring();
}

HRESULT STDMETHODCALLTYPE B_QueryInterface(IWebBrowser2* t, REFIID iid, void** ppv) {
  return BrowserQuery(BROWSER_OF(t, web), iid, ppv);
}
ULONG STDMETHODCALLTYPE B_AddRef(IWebBrowser2* t) { return AddRefBrowser(BROWSER_OF(t, web)); }
ULONG STDMETHODCALLTYPE B_Release(IWebBrowser2* t) { return ReleaseBrowser(BROWSER_OF(t, web)); }
// Gives the page through its doc2 face with one page reference, or null when no page is set.
HRESULT STDMETHODCALLTYPE B_get_Document(IWebBrowser2* t, IDispatch** out) {
  Browser* b = BROWSER_OF(t, web);
  *out = b->document ? FakeDom::DocumentDispatch(b->document) : nullptr;
  if (*out) (*out)->lpVtbl->AddRef(*out);
  return S_OK;
}
// Only records the call. It neither changes the page nor fires events.
HRESULT STDMETHODCALLTYPE B_Navigate(IWebBrowser2* t, BSTR url, VARIANT* flags, VARIANT* frame, VARIANT*, VARIANT*) {
  // Missing or non-VT_I4 flags are recorded as -1.
  LONG f = flags && flags->vt == VT_I4 ? flags->lVal : -1;
  BROWSER_OF(t, web)->navigations.push_back({BstrText(url), VariantText(frame), f});
  return S_OK;
}
// Records the bar's identifier as text, or an empty string when it is not passed as a BSTR.
HRESULT STDMETHODCALLTYPE B_ShowBrowserBar(IWebBrowser2* t, VARIANT* clsid, VARIANT*, VARIANT*) {
  BROWSER_OF(t, web)->bars.push_back(VariantText(clsid));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE C_QueryInterface(IConnectionPointContainer* t, REFIID iid, void** ppv) {
  return BrowserQuery(BROWSER_OF(t, points), iid, ppv);
}
ULONG STDMETHODCALLTYPE C_AddRef(IConnectionPointContainer* t) { return AddRefBrowser(BROWSER_OF(t, points)); }
ULONG STDMETHODCALLTYPE C_Release(IConnectionPointContainer* t) { return ReleaseBrowser(BROWSER_OF(t, points)); }
// Only the DWebBrowserEvents2 event interface is offered.
HRESULT STDMETHODCALLTYPE C_FindConnectionPoint(IConnectionPointContainer* t, REFIID iid, IConnectionPoint** out) {
  *out = nullptr;
  // On a refusal, the out pointer is left null.
  if (!::IsEqualIID(iid, DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
  Browser* b = BROWSER_OF(t, points);
  AddRefBrowser(b);
  *out = &b->point;
  return S_OK;
}

// The connection point answers only as itself. It gives no way back to the container.
HRESULT STDMETHODCALLTYPE P_QueryInterface(IConnectionPoint* t, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IConnectionPoint)) return E_NOINTERFACE;
  *ppv = t;
  AddRefBrowser(BROWSER_OF(t, point));
  return S_OK;
}
ULONG STDMETHODCALLTYPE P_AddRef(IConnectionPoint* t) { return AddRefBrowser(BROWSER_OF(t, point)); }
ULONG STDMETHODCALLTYPE P_Release(IConnectionPoint* t) { return ReleaseBrowser(BROWSER_OF(t, point)); }
// Keeps the IDispatch obtained by QueryInterface. That reference is the one held in sinks until
// Unadvise or the browser's destruction.
HRESULT STDMETHODCALLTYPE P_Advise(IConnectionPoint* t, IUnknown* sink, DWORD* cookie) {
  IDispatch* events = nullptr;
  // A sink that does not implement IDispatch cannot be advised. On that path the cookie is left
  // unset.
  if (!sink || FAILED(sink->lpVtbl->QueryInterface(sink, IID_IDispatch, reinterpret_cast<void**>(&events))))
    return CONNECT_E_CANNOTCONNECT;
  Browser* b = BROWSER_OF(t, point);
  *cookie = b->nextCookie++;
  // The cookie is issued before it is stored, so the first sink gets 1 and the second gets 2.
  b->sinks[*cookie] = events;
  return S_OK;
}
// An unknown or already-removed cookie gives CONNECT_E_NOCONNECTION.
HRESULT STDMETHODCALLTYPE P_Unadvise(IConnectionPoint* t, DWORD cookie) {
  Browser* b = BROWSER_OF(t, point);
  auto found = b->sinks.find(cookie);
  if (found == b->sinks.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = found->second;
  // The entry is erased before the Release, so the map never holds a pointer whose reference has
  // already been given up.
  b->sinks.erase(found);
  sink->lpVtbl->Release(sink);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE S_QueryInterface(IServiceProvider* t, REFIID iid, void** ppv) {
  return BrowserQuery(BROWSER_OF(t, services), iid, ppv);
}
ULONG STDMETHODCALLTYPE S_AddRef(IServiceProvider* t) { return AddRefBrowser(BROWSER_OF(t, services)); }
ULONG STDMETHODCALLTYPE S_Release(IServiceProvider* t) { return ReleaseBrowser(BROWSER_OF(t, services)); }
// Both service IDs answer with the browser itself. Any other service gives E_NOINTERFACE with a
// null out pointer.
HRESULT STDMETHODCALLTYPE S_QueryService(IServiceProvider* t, REFGUID service, REFIID iid, void** ppv) {
  Browser* b = BROWSER_OF(t, services);
  if (::IsEqualGUID(service, SID_SWebBrowserApp) || ::IsEqualGUID(service, SID_SShellBrowser))
    return BrowserQuery(b, iid, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE O_QueryInterface(IOleWindow* t, REFIID iid, void** ppv) {
  return BrowserQuery(BROWSER_OF(t, window), iid, ppv);
}
ULONG STDMETHODCALLTYPE O_AddRef(IOleWindow* t) { return AddRefBrowser(BROWSER_OF(t, window)); }
ULONG STDMETHODCALLTYPE O_Release(IOleWindow* t) { return ReleaseBrowser(BROWSER_OF(t, window)); }
// Returns the window given to NewBrowser, which may be null.
HRESULT STDMETHODCALLTYPE O_GetWindow(IOleWindow* t, HWND* out) {
  *out = BROWSER_OF(t, window)->hwnd;
  return S_OK;
}

// Only Navigate, ShowBrowserBar and get_Document are served. Every other browser method returns
// E_NOTIMPL.
const IWebBrowser2Vtbl kWebVtbl = [] {
  IWebBrowser2Vtbl v = Unimplemented<IWebBrowser2Vtbl>();
  v.QueryInterface = B_QueryInterface;
  v.AddRef = B_AddRef;
  v.Release = B_Release;
  v.get_Document = B_get_Document;
  v.Navigate = B_Navigate;
  v.ShowBrowserBar = B_ShowBrowserBar;
  return v;
}();
const IConnectionPointContainerVtbl kPointsVtbl = [] {
  IConnectionPointContainerVtbl v = Unimplemented<IConnectionPointContainerVtbl>();
  v.QueryInterface = C_QueryInterface;
  v.AddRef = C_AddRef;
  v.Release = C_Release;
  v.FindConnectionPoint = C_FindConnectionPoint;
  return v;
}();
const IConnectionPointVtbl kPointVtbl = [] {
  IConnectionPointVtbl v = Unimplemented<IConnectionPointVtbl>();
  v.QueryInterface = P_QueryInterface;
  v.AddRef = P_AddRef;
  v.Release = P_Release;
  v.Advise = P_Advise;
  v.Unadvise = P_Unadvise;
  return v;
}();
const IServiceProviderVtbl kServicesVtbl = [] {
  IServiceProviderVtbl v = Unimplemented<IServiceProviderVtbl>();
  v.QueryInterface = S_QueryInterface;
  v.AddRef = S_AddRef;
  v.Release = S_Release;
  v.QueryService = S_QueryService;
  return v;
}();
const IOleWindowVtbl kWindowVtbl = [] {
  IOleWindowVtbl v = Unimplemented<IOleWindowVtbl>();
  v.QueryInterface = O_QueryInterface;
  v.AddRef = O_AddRef;
  v.Release = O_Release;
  v.GetWindow = O_GetWindow;
  return v;
}();

}  // namespace

// The browser starts with one reference for the caller, no page and no sinks.
Browser* NewBrowser(HWND window) {
  Browser* b = new Browser;
  b->web.lpVtbl = const_cast<IWebBrowser2Vtbl*>(&kWebVtbl);
  b->points.lpVtbl = const_cast<IConnectionPointContainerVtbl*>(&kPointsVtbl);
  b->point.lpVtbl = const_cast<IConnectionPointVtbl*>(&kPointVtbl);
  b->services.lpVtbl = const_cast<IServiceProviderVtbl*>(&kServicesVtbl);
  b->window.lpVtbl = const_cast<IOleWindowVtbl*>(&kWindowVtbl);
  b->hwnd = window;
  return b;
}

void Release(Browser* browser) { ReleaseBrowser(browser); }
// Returns the web face as the site for an object that is being sited. No reference is added.
IUnknown* Site(Browser* browser) { return reinterpret_cast<IUnknown*>(&browser->web); }
IDispatch* BrowserDispatch(Browser* browser) { return reinterpret_cast<IDispatch*>(&browser->web); }

// Takes a reference on the new page before dropping the old one. Setting the same page twice
// therefore keeps it alive, and passing null clears the page.
void SetDocument(Browser* browser, FakeDom::Document* document) {
  if (document) FakeDom::DocumentDispatch(document)->lpVtbl->AddRef(FakeDom::DocumentDispatch(document));
  if (browser->document) FakeDom::Release(browser->document);
  browser->document = document;
}

// Invokes every advised sink with the given arguments, which are in IDispatch order, last
// parameter first. Results are ignored.
void Fire(Browser* browser, DISPID dispid, VARIANT* args, UINT count) {
  std::vector<IDispatch*> sinks;
  // Iterates over a snapshot with a reference on each sink, so a sink that unadvises or releases
  // itself during Invoke neither disturbs the loop nor is freed mid-call.
  for (auto& sink : browser->sinks) {
    sink.second->lpVtbl->AddRef(sink.second);
    sinks.push_back(sink.second);
  }
  DISPPARAMS params = {args, nullptr, count, 0};
  for (IDispatch* sink : sinks) {
    sink->lpVtbl->Invoke(sink, dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    sink->lpVtbl->Release(sink);
  }
}

// Fires DocumentComplete once to every sink. The arguments are given in reverse order: args[1] is
// the browser passed as pDisp, and args[0] is the URL.
void FireDocumentComplete(Browser* browser) {
  VARIANT args[2];
  ::VariantInit(&args[0]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = ::SysAllocString(L"http://example.test/");
  ::VariantInit(&args[1]);
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = BrowserDispatch(browser);
  // Only the URL is cleared afterwards. The browser dispatch was put in without a reference of its
  // own, so clearing args[1] would release a reference the browser never gave.
  Fire(browser, DISPID_DOCUMENTCOMPLETE, args, 2);
  ::VariantClear(&args[0]);
}

// The number of sinks advised and not yet unadvised.
size_t Connections(Browser* browser) { return browser->sinks.size(); }
const std::vector<Navigation>& Navigations(Browser* browser) { return browser->navigations; }
const std::vector<std::wstring>& BarsShown(Browser* browser) { return browser->bars; }

}  // namespace FakeBrowser
