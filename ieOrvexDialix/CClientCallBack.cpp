#include <windows.h>
#include "CClientCallBack.h"
#include "ComBSTR.h"

void CClientCallBack::OwnerGone(IZembra* service) {
  m_ownerGone = true;
  if (m_ended || !service) return;
  if (m_named)
    End(service);
  else
    m_leftWith = service;
}

void CClientCallBack::DisconnectSent(BSTR clientId) {
  if (m_named && BstrText(clientId) == m_clientId) m_ended = true;
}

bool CClientCallBack::TakeClientId(BSTR clientId) {
  m_clientId = BstrText(clientId);
  m_named = true;
  if (!m_ownerGone) return true;
  CComPtr<IZembra> service = std::move(m_leftWith);
  if (service && !m_ended) End(service);
  return false;
}

void CClientCallBack::End(IZembra* service) {
  // Marked first: the service's calls come in while the Disconnect crosses.
  m_ended = true;
  CComBSTR id(m_clientId.c_str());
  service->Disconnect(id);  // a client the service already dropped is no loss
}
