import { writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { App } from '../../host/tests/e2e/driver.mjs'
const require = createRequire(new URL('../../ui/package.json', import.meta.url))
const { PDFDocument, StandardFonts } = require('@cantoo/pdf-lib')
const doc = await PDFDocument.create()
const font = await doc.embedFont(StandardFonts.Helvetica)
for (let n = 1; n <= 2000; n++) { const p = doc.addPage(n % 50 === 0 ? [792, 612] : [612, 792]); p.drawText(`Page ${n}`, { x: 72, y: p.getHeight() - 120, size: 40, font }) }
writeFileSync('/tmp/pv-shot/long.pdf', await doc.save())
const app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: '/tmp/pv-shot/long.pdf' } })
const until = async (script) => { for (let i = 0; i < 1200; i++) { if (await app.execute(script)) return; await new Promise((r) => setTimeout(r, 100)) } throw new Error('timeout ' + script) }
try {
  await until(`return !!document.querySelector('.home-dropzone')`)
  await app.execute(`document.querySelector('.home-dropzone').click(); return true`)
  await until(`return !!document.querySelector('.page[data-page="1"] canvas') && !!document.querySelector('.thumb img')`)
  writeFileSync('/tmp/pv-shot/he-1.png', await app.screenshot())
  await app.execute(`const i = document.querySelector('.page-number-input'); i.focus(); return true`)
  await app.execute(`const i = document.querySelector('.page-number-input'); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(i, '1500'); i.dispatchEvent(new Event('input', { bubbles: true })); i.blur(); return true`)
  await until(`return !!document.querySelector('.page[data-page="1500"] canvas') && !!document.querySelector('.thumb[data-thumb="1500"] img')`)
  writeFileSync('/tmp/pv-shot/he-1500.png', await app.screenshot())
  console.log(await app.execute(`return { pages: document.querySelectorAll('.page').length, thumbs: document.querySelectorAll('.thumb').length, top: document.querySelector('.page[data-page="1500"]').getBoundingClientRect().top - document.querySelector('.page-viewport').getBoundingClientRect().top }`))
} finally { await app.stop() }
