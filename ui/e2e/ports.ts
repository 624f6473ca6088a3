// Where the end-to-end servers listen. Two checkouts testing at once on one machine pick different
// ports through NIBORA_E2E_PORT (the web build on it, the cloud test build on the next one).
const base = Number(process.env.NIBORA_E2E_PORT ?? 4173)

export const WEB_PORT = base
export const CLOUD_APP_PORT = base + 1
export const WEB_APP = `http://127.0.0.1:${WEB_PORT}`
export const CLOUD_APP = `http://127.0.0.1:${CLOUD_APP_PORT}`
