#pragma once
#include <windows.h>
#include <string>
#include "ComHeapObject.h"
#include "ComPtr.h"
#include "ieOrvexDialix.h"

// The service's callback for the one client of a plug-in object (its owner):
// keeps the client id the service names, and ends the client once the owner
// has gone, at once or as soon as the id comes; the service would otherwise
// keep the client, and keep calling, until the browser ends. Made and used on
// the browser's thread (the service's calls arrive there through COM); only
// the count may change from elsewhere.
class CClientCallBack : public CComHeapObject<IZembraCallback> {
public:
  const std::wstring& ClientId() const { return m_clientId; }
  // The owner is going: its client is disconnected now, or when its id comes.
  void OwnerGone(IZembra* service);
  // The owner disconnected clientId itself.
  void DisconnectSent(BSTR clientId);
  // Whether the service has let the client go or been asked to.
  bool Ended() const { return m_ended; }

protected:
  CClientCallBack() : CComHeapObject(1) {}
  // For ConnectCompleted. False once the owner has gone: the client is
  // ended instead, and nothing else is to come of its name.
  bool TakeClientId(BSTR clientId);
  void ClientEnded() { m_ended = true; }

private:
  void End(IZembra* service);

  std::wstring m_clientId;
  bool m_named = false;
  bool m_ended = false;
  bool m_ownerGone = false;
  CComPtr<IZembra> m_leftWith;  // the service, when the owner went before the id came
};
