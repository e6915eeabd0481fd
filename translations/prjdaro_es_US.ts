<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_US">
<context>
    <name>Accessibility</name>
    <message>
        <source>Social Security Number</source>
        <translation>Número de Seguro Social</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Apellido</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Ciudad</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Zip</source>
        <translation>Código postal</translation>
    </message>
    <message>
        <source>Organisation street name</source>
        <translation>Calle de la organización</translation>
    </message>
    <message>
        <source>Organisation city</source>
        <translation>Ciudad de la organización</translation>
    </message>
    <message>
        <source>Organisation state</source>
        <translation>Estado de la organización</translation>
    </message>
    <message>
        <source>Organisation zip</source>
        <translation>Código postal de la organización</translation>
    </message>
    <message>
        <source>read only</source>
        <translation>solo lectura</translation>
    </message>
</context>
<context>
    <name>FormCheck</name>
    <message>
        <source>Login Data Error</source>
        <translation>Error en los datos de inicio de sesión</translation>
    </message>
    <message>
        <source>

Example:  01/05/1964.</source>
        <translation>

Ejemplo:  01/05/1964.</translation>
    </message>
    <message>
        <source>

If you click &apos;No&apos;, you will be registered,
but without an organization.</source>
        <translation>

Si hace clic en &apos;No&apos;, quedará registrado,
pero sin organización.</translation>
    </message>
    <message>
        <source>Please enter your birthday (mm/dd/yyyy).</source>
        <translation>Escriba su fecha de nacimiento (mm/dd/aaaa).</translation>
    </message>
    <message>
        <source>Invalid birthday. Only birthdays in the 20th<byte value="xd"/>and 21st centuries are acceptable.<byte value="xd"/>Please re-enter your birthday (mm/dd/yyyy).</source>
        <translation>Fecha de nacimiento no válida. Solo se aceptan fechas<byte value="xd"/>de los siglos XX y XXI.<byte value="xd"/>Escriba de nuevo su fecha de nacimiento (mm/dd/aaaa).</translation>
    </message>
    <message>
        <source>Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).</source>
        <translation>Fecha de nacimiento no válida. Escriba de nuevo su fecha de nacimiento (mm/dd/aaaa).</translation>
    </message>
    <message>
        <source>Please select your home state.</source>
        <translation>Elija el estado de su domicilio.</translation>
    </message>
    <message>
        <source>Invalid home state.
Please re-enter home state.</source>
        <translation>Estado del domicilio no válido.
Escriba de nuevo el estado del domicilio.</translation>
    </message>
    <message>
        <source>Please enter your home ZIP code (5-digit or ZIP+4).</source>
        <translation>Escriba el código postal de su domicilio (5 dígitos o ZIP+4).</translation>
    </message>
    <message>
        <source>Invalid home ZIP code. Please re-enter ZIP code (5-digit or ZIP+4).</source>
        <translation>Código postal del domicilio no válido. Escriba de nuevo el código postal (5 dígitos o ZIP+4).</translation>
    </message>
    <message>
        <source>your first name</source>
        <translation>su nombre</translation>
    </message>
    <message>
        <source>your last name</source>
        <translation>su apellido</translation>
    </message>
    <message>
        <source>your home city</source>
        <translation>la ciudad de su domicilio</translation>
    </message>
    <message>
        <source>your organization&apos;s city</source>
        <translation>la ciudad de su organización</translation>
    </message>
    <message>
        <source>Please use only letters, spaces, apostrophes, hyphens and periods in %1.</source>
        <translation>Use solo letras, espacios, apóstrofos, guiones y puntos en %1.</translation>
    </message>
    <message>
        <source>Please enter your first name.</source>
        <translation>Escriba su nombre.</translation>
    </message>
    <message>
        <source>Please enter your last name.</source>
        <translation>Escriba su apellido.</translation>
    </message>
    <message>
        <source>Invalid home phone number. Please re-enter phone number,
including area code.</source>
        <translation>Teléfono del domicilio no válido. Escriba de nuevo el número,
incluido el código de área.</translation>
    </message>
    <message>
        <source>Please enter your home street address.</source>
        <translation>Escriba la calle de su domicilio.</translation>
    </message>
    <message>
        <source>Please enter your home city location.</source>
        <translation>Escriba la ciudad de su domicilio.</translation>
    </message>
    <message>
        <source>Please enter your home phone number.</source>
        <translation>Escriba el teléfono de su domicilio.</translation>
    </message>
    <message>
        <source>Please remove any semi-colons in the login information; they are invalid !</source>
        <translation>Quite los puntos y coma de los datos de inicio de sesión: no son válidos.</translation>
    </message>
    <message>
        <source>Please finish entering your organization&apos;s
address (street, city, state, ZIP),</source>
        <translation>Termine de escribir la dirección de su
organización (calle, ciudad, estado, código postal),</translation>
    </message>
    <message>
        <source>Please enter the name of your organization.</source>
        <translation>Escriba el nombre de su organización.</translation>
    </message>
    <message>
        <source>Please finish entering your organization&apos;s name and
address (street, city, state, ZIP).</source>
        <translation>Termine de escribir el nombre y la dirección de su
organización (calle, ciudad, estado, código postal).</translation>
    </message>
    <message>
        <source>
Would you like to re-enter a ZIP code (5-digit or ZIP+4)?

If you click &apos;No&apos;, you will be registered, but without an organization.</source>
        <translation>
¿Desea escribir de nuevo el código postal (5 dígitos o ZIP+4)?

Si hace clic en &apos;No&apos;, quedará registrado, pero sin organización.</translation>
    </message>
    <message>
        <source>You entered an invalid ZIP code and State for your organization.</source>
        <translation>El código postal y el estado de su organización no son válidos.</translation>
    </message>
    <message>
        <source>You entered an invalid ZIP code for your organization.</source>
        <translation>El código postal de su organización no es válido.</translation>
    </message>
    <message>
        <source>You entered an invalid State for your organization.
Would you like to re-enter a State ?

If you click &apos;No&apos;, you will be registered, but without
an organization.</source>
        <translation>El estado de su organización no es válido.
¿Desea escribir de nuevo el estado?

Si hace clic en &apos;No&apos;, quedará registrado, pero sin
organización.</translation>
    </message>
    <message>
        <source>Please use only digits for your years in your position.</source>
        <translation>Por favor, use solo dígitos para sus años en el puesto.</translation>
    </message>
</context>
<context>
    <name>mdlDataValid</name>
    <message>
        <source>Invalid fax number. Please re-enter number,
including area code, or leave blank.</source>
        <translation>Número de fax no válido. Escriba de nuevo el número,
incluido el código de área, o déjelo en blanco.</translation>
    </message>
    <message>
        <source>Invalid work phone number. Please re-enter number,
including area code, or leave blank.</source>
        <translation>Teléfono del trabajo no válido. Escriba de nuevo el número,
incluido el código de área, o déjelo en blanco.</translation>
    </message>
    <message>
        <source>Invalid value entered. Please enter &apos;m&apos; for male, or &apos;f&apos; for female.</source>
        <translation>Valor no válido. Escriba &apos;m&apos; para masculino o &apos;f&apos; para femenino.</translation>
    </message>
    <message>
        <source>Please enter &apos;m&apos; for male, or &apos;f&apos; for female.</source>
        <translation>Escriba &apos;m&apos; para masculino o &apos;f&apos; para femenino.</translation>
    </message>
</context>
<context>
    <name>usrLogin</name>
    <message>
        <source>Database access error. Click &apos;Exit&apos; to quit simulation.</source>
        <extracomment>&apos;Exit&apos;: the host&apos;s own command.</extracomment>
        <translation>Error de base de datos. Haga clic en &apos;Exit&apos; para terminar la simulación.</translation>
    </message>
    <message>
        <source>Error saving record. Click &apos;Exit&apos; to quit simulation.</source>
        <extracomment>&apos;Exit&apos;: the host&apos;s own command.</extracomment>
        <translation>Error al guardar. Haga clic en &apos;Exit&apos; para terminar la simulación.</translation>
    </message>
    <message>
        <source>Click &apos;Continue&apos; to begin simulation.</source>
        <extracomment>&apos;Continue&apos;: the host&apos;s own command.</extracomment>
        <translation>Haga clic en &apos;Continue&apos; para comenzar la simulación.</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Inicio de sesión</translation>
    </message>
    <message>
        <source>Registration Complete.</source>
        <translation>Registro completo.</translation>
    </message>
    <message>
        <source>Error in registering.</source>
        <translation>Error en el registro.</translation>
    </message>
    <message>
        <source>Registration cancelled.</source>
        <translation>Registro cancelado.</translation>
    </message>
    <message>
        <source>Please enter your social security number.</source>
        <translation>Escriba su número de Seguro Social.</translation>
    </message>
    <message>
        <source>Invalid Social Security Number, please re-enter.</source>
        <translation>Número de Seguro Social no válido; escríbalo de nuevo.</translation>
    </message>
    <message>
        <source>Too many look-ups from this station. Please try again in a minute.</source>
        <translation>Demasiadas consultas desde esta estación. Reintente en un minuto.</translation>
    </message>
    <message>
        <source>Are you sure you want to quit?<byte value="xd"/>You will not be able to continue without registering.</source>
        <translation>¿Está seguro de que desea abandonar?<byte value="xd"/>No podrá continuar sin registrarse.</translation>
    </message>
    <message>
        <source>Press &apos;Exit&apos; to end simulation and return to Windows.</source>
        <extracomment>&apos;Exit&apos;: the host&apos;s own command.</extracomment>
        <translation>Presione &apos;Exit&apos; para terminar la simulación y volver a Windows.</translation>
    </message>
    <message>
        <source>Error saving record.<byte value="xd"/>Click &apos;Save&apos; to try again.</source>
        <translation>Error al guardar el registro.<byte value="xd"/>Haga clic en &apos;Guardar&apos; para intentarlo de nuevo.</translation>
    </message>
    <message>
        <source>This registration was removed at another station meanwhile.<byte value="xd"/>Click &apos;Save&apos; to store it again.</source>
        <translation>Mientras tanto, este registro se eliminó en otra estación.<byte value="xd"/>Haga clic en &apos;Guardar&apos; para guardarlo de nuevo.</translation>
    </message>
    <message>
        <source>This number was registered at another station meanwhile.<byte value="xd"/>Your registration was not saved; the stored one is shown.</source>
        <translation>Mientras tanto, este número se registró en otra estación.<byte value="xd"/>Su registro no se guardó; se muestra el registro guardado.</translation>
    </message>
    <message>
        <source>This registration was changed at another station meanwhile.<byte value="xd"/>Your changes were not saved; the stored registration is shown.</source>
        <translation>Mientras tanto, este registro se modificó en otra estación.<byte value="xd"/>Sus cambios no se guardaron; se muestra el registro guardado.</translation>
    </message>
    <message>
        <source>Edit any of the login information, then click &apos;Save&apos;.<byte value="xd"/>Click &apos;Cancel&apos; to begin simulation without any changes.</source>
        <translation>Modifique los datos que desee y haga clic en &apos;Guardar&apos;.<byte value="xd"/>Haga clic en &apos;Cancelar&apos; para comenzar la simulación sin cambios.</translation>
    </message>
    <message>
        <source>Any changes you have made will not be saved.<byte value="xd"/>You may procede with the simulation.</source>
        <translation>Los cambios que haya hecho no se guardarán.<byte value="xd"/>Puede continuar con la simulación.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Make Changes</source>
        <translation>Hacer cambios</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Abandonar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>A central database will be used to record your decisions during the simulation. The records can then be reviewed by your training officer or reviewed by ZEL for accreditation.</source>
        <translation>Una base de datos central registrará sus decisiones durante la simulación. Luego su instructor o ZEL podrán revisar los registros para la acreditación.</translation>
    </message>
    <message>
        <source>Please Enter Your Social Security Number</source>
        <translation>Escriba su número de Seguro Social</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrarse</translation>
    </message>
    <message>
        <source>You need to register to begin the simulation. Click &apos;Register&apos; to enter login information.</source>
        <translation>Debe registrarse para comenzar la simulación. Haga clic en &apos;Registrarse&apos; para ingresar sus datos.</translation>
    </message>
    <message>
        <source>New Student Registration</source>
        <translation>Registro de alumno nuevo</translation>
    </message>
    <message>
        <source>Exit Registration</source>
        <translation>Salir del registro</translation>
    </message>
    <message>
        <source>View Registration</source>
        <translation>Ver registro</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Please Choose An Option Below:</source>
        <translation>Elija una de las opciones siguientes:</translation>
    </message>
    <message>
        <source>Your Registration Record Was Found.</source>
        <translation>Se encontró su registro.</translation>
    </message>
    <message>
        <source>* press the &apos;Enter&apos; key after each field.</source>
        <translation>* presione la tecla &apos;Intro&apos; después de cada campo.</translation>
    </message>
    <message>
        <source>First/ Last Name:</source>
        <translation>Nombre/ Apellido:</translation>
    </message>
    <message>
        <source>Birthday:</source>
        <translation>Nacimiento:</translation>
    </message>
    <message>
        <source>Sex (m or f):</source>
        <translation>Sexo (m o f):</translation>
    </message>
    <message>
        <source>Race (optional):</source>
        <translation>Raza (opcional):</translation>
    </message>
    <message>
        <source>Home Address Information</source>
        <translation>Información del domicilio</translation>
    </message>
    <message>
        <source>Street Name:</source>
        <translation>Calle:</translation>
    </message>
    <message>
        <source>City/State/Zip:</source>
        <translation>Ciudad/Edo./CP:</translation>
    </message>
    <message>
        <source>Phone Number:</source>
        <translation>Teléfono:</translation>
    </message>
    <message>
        <source>Fax (optional):</source>
        <translation>Fax (opcional):</translation>
    </message>
    <message>
        <source>email (optional):</source>
        <translation>Correo (opcional):</translation>
    </message>
    <message>
        <source>Organization Information (optional)</source>
        <translation>Información de la organización (opcional)</translation>
    </message>
    <message>
        <source>Org. Name:</source>
        <translation>Nombre org.:</translation>
    </message>
    <message>
        <source>Work Number:</source>
        <translation>Tel. trabajo:</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Puesto:</translation>
    </message>
    <message>
        <source>Years in position:</source>
        <translation>Años en el puesto:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Estatus:</translation>
    </message>
    <message>
        <source>Org. type:</source>
        <translation>Tipo org.:</translation>
    </message>
    <message>
        <source>Jurisdiction:</source>
        <translation>Jurisdicción:</translation>
    </message>
    <message>
        <source>nine digits, like 123-45-6789</source>
        <translation>nueve dígitos, como 123-45-6789</translation>
    </message>
    <message>
        <source>month, day and year in eight digits, like 01/05/1964</source>
        <translation>mes, día y año en ocho dígitos, como 01/05/1964</translation>
    </message>
    <message>
        <source>five digits, or nine for ZIP+4, like 20850-1234</source>
        <translation>cinco dígitos, o nueve para ZIP+4, como 20850-1234</translation>
    </message>
    <message>
        <source>ten digits with the area code, like 301 555-1234</source>
        <translation>diez dígitos con el código de área, como 301 555-1234</translation>
    </message>
    <message>
        <source>Registration form position</source>
        <translation>Posición en el formulario de registro</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Mensaje de error</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Mensaje</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Trainee</source>
        <translation>Alumno</translation>
    </message>
    <message>
        <source>Your registration is shown, read only. Click &apos;Make Changes&apos; to change it, or &apos;OK&apos; to keep it.</source>
        <translation>Se muestra su registro, solo lectura. Haga clic en &apos;Hacer cambios&apos; para cambiarlo, o en &apos;Aceptar&apos; para conservarlo.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>The database is busy. Please click &apos;OK&apos; again.</source>
        <translation>La base de datos está ocupada. Por favor, haga clic en &apos;Aceptar&apos; otra vez.</translation>
    </message>
</context>
</TS>
