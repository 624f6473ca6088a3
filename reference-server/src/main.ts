// Starts the reference cloud server on the loopback interface.
//   tsx src/main.ts [--port 8787] [--db cloud.sqlite] [--demo] [--cors-origin http://127.0.0.1:4173]
//                   [--session-ttl s] [--capture-ttl s] [--capture-public-url https://…]
//                   [--updates <folder of signed packages>] [--tls-cert cert.pem --tls-key key.pem]
//                   [--assistant-fail <code>] [--test-hooks]
import { mkdirSync, readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { parseArgs } from 'node:util'
import { isFailureCode } from './assistant.ts'
import { openDatabase } from './db.ts'
import { DEMO, demoSecret, seedDemo } from './demo.ts'
import { createCloudServer } from './server.ts'
import { otpauthUri, totpCode } from './totp.ts'

const { values } = parseArgs({
  options: {
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '8787' },
    db: { type: 'string', default: 'nibora-cloud.sqlite' },
    demo: { type: 'boolean', default: false },
    'cors-origin': { type: 'string', multiple: true, default: [] },
    // Short lifetimes for tests of expiry.
    'session-ttl': { type: 'string' },
    'capture-ttl': { type: 'string' },
    // The address phones open when this server is reached through another one (an https proxy).
    'capture-public-url': { type: 'string' },
    updates: { type: 'string' },
    'tls-cert': { type: 'string' },
    'tls-key': { type: 'string' },
    // The document assistant fails every request with this code (tests of the failure messages).
    'assistant-fail': { type: 'string' },
    // Serve the automation endpoints (the assistant's failure switch); on with --demo.
    'test-hooks': { type: 'boolean', default: false },
  },
})

if (!['127.0.0.1', 'localhost', '::1'].includes(values.host)) {
  console.error(`refusing to listen on ${values.host}: this server is for this computer only`)
  process.exit(2)
}

const failure = values['assistant-fail'] ?? null
if (failure !== null && !isFailureCode(failure)) {
  console.error(`unknown --assistant-fail code ${failure}`)
  process.exit(2)
}

const dbPath = resolve(values.db)
mkdirSync(dirname(dbPath), { recursive: true })
const db = openDatabase(dbPath)
const seeded = values.demo ? await seedDemo(db) : null

const server = createCloudServer({
  db,
  corsOrigins: values['cors-origin'],
  auth: values['session-ttl'] ? { sessionTtlMs: Number(values['session-ttl']) * 1000 } : {},
  capture: {
    ...(values['capture-ttl'] ? { ttlMs: Number(values['capture-ttl']) * 1000 } : {}),
    ...(values['capture-public-url'] ? { publicUrl: values['capture-public-url'] } : {}),
  },
  assistant: { failure: { code: failure, times: null }, testHooks: values.demo || values['test-hooks'] },
  updates: values.updates ? { folder: resolve(values.updates) } : undefined,
  tls:
    values['tls-cert'] && values['tls-key']
      ? { cert: readFileSync(values['tls-cert']), key: readFileSync(values['tls-key']) }
      : undefined,
})

server.listen(Number(values.port), values.host, () => {
  const address = server.address()
  const port = typeof address === 'object' && address ? address.port : values.port
  const host = values.host === '::1' ? '[::1]' : values.host
  console.log(`Nibora reference server listening on ${values['tls-cert'] ? 'https' : 'http'}://${host}:${port}`)
  console.log(`database: ${dbPath}`)
  if (values.demo) {
    const secret = demoSecret(db)
    console.log('demo accounts (password for all: ' + DEMO.password + '):')
    console.log(`  ${DEMO.plain.email}  two organizations`)
    console.log(`  ${DEMO.alone.email}  no organization`)
    if (secret) {
      console.log(`  ${DEMO.mfa.email}  second factor; code now: ${totpCode(secret)}`)
      if (seeded) console.log(`    recovery codes (shown once): ${seeded.recoveryCodes.join(' ')}`)
      console.log(`    authenticator: ${otpauthUri(secret, DEMO.mfa.email)}`)
    }
  }
})

function stop() {
  server.close(() => {
    db.close()
    process.exit(0)
  })
  // Keep-alive connections would hold the close open.
  server.closeAllConnections()
}
process.on('SIGINT', stop)
process.on('SIGTERM', stop)
