// Test helper: removes the signature database between tests.

/** Deletes the database, waiting for open connections to go (a test page that is still closing). */
export function deleteSignatureDatabase(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase('nibora')
    request.onsuccess = () => resolve()
    request.onerror = () => reject(request.error)
  })
}
